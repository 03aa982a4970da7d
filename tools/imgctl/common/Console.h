// The tool's streams: where its answers go, where the library's own lines go, colour, the width
// of a terminal, and a progress line for long work.
//
// The library prints on the process's standard output (file descriptor 1): its boot lines, its
// "@@ out_Parameters" lines, its reports and their colours, as on the camera's console. The tool
// keeps those out of its answers: its answers go to out(), the standard output the program was
// given, and descriptor 1 goes where routeOutput says (nowhere unless --verbose). Nothing of the
// tool writes to stdout itself, and no file but Console.cpp writes a colour code.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace tool {

// Where the library's own output goes.
enum class LibraryOutput {
    Hidden,       // nowhere: the default
    WithAnswers,  // in order with the tool's answers, as on the camera's console
    OnStderr,     // on standard error, so that the answers stay what a script reads
};

// Takes standard output over, once, before a subcommand runs: out() becomes the standard output
// the program was given, and descriptor 1, where the library prints, goes where p_eLibrary says.
// Shown on a stream without colour (colourOn), the library's lines lose their colour codes on the
// way; everything is written out when the program exits.
void routeOutput(LibraryOutput p_eLibrary);

// The stream of the tool's answers: every line it prints for a person or a script.
FILE* out();

// Points descriptors 0, 1 and 2 at /dev/null: for a child process that works for the tool and
// must print nothing, the library's lines included.
void discardStandardStreams();

// Whether the stream shows colour: it writes to a terminal, NO_COLOR is unset or empty, and TERM
// is not "dumb".
bool colourOn(FILE* p_pStream);

enum class Colour { Red = 31, Green = 32, Yellow = 33 };
// The text in the colour where the stream shows colour, else the text as it is.
std::string coloured(FILE* p_pStream, Colour p_eColour, const std::string& p_strText);

// Whether the stream writes to a terminal (out(): the program's standard output).
bool isTerminal(FILE* p_pStream);
// The columns to fill on the stream: $COLUMNS when it holds a number, else the width of the
// terminal the stream writes to, else 80.
int columnsOf(FILE* p_pStream);

// One line on standard error that tells how long work goes on, rewritten in place: shown only
// where standard error is a terminal and does not show the library's lines, and only once the
// work has taken a second; erased when it goes. Never in a pipe or a file.
class Progress {
public:
    explicit Progress(std::string p_strLabel);
    ~Progress() { erase(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // What the work is at now ("07:30 of the day"); written at most ten times a second.
    void show(const std::string& p_strWhat);
    // Erases the line, before something else is written to the terminal; show writes it again.
    void erase();

private:
    std::string m_strLabel;
    bool m_bEnabled = false;
    size_t m_nShown = 0;    // the characters of the line on the terminal; 0: none
    std::string m_strLine;  // the line the terminal shows
    std::chrono::steady_clock::time_point m_tStart;
    std::chrono::steady_clock::time_point m_tLast;
};

}  // namespace tool
