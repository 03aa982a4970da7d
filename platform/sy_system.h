// Runs a shell command with a time limit in seconds; returns the command's exit status, or -1
// when it could not be run or was stopped at the limit. The library itself runs no shell
// command; this is the platform service for tools and hosts.
#pragma once

int sy_system(const char* p_szCommand, int p_nTimeoutSeconds);
