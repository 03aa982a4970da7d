// Lock annotations that clang's thread-safety analysis (-Wthread-safety) checks: which lock a
// member is guarded by, which lock a function needs held, acquires or releases.
//
// They are live only where our own build asks for them (IMGCTL_THREAD_SAFETY_ANALYSIS, set by
// the project's CMake for every target it builds) and the compiler is clang; everywhere else,
// GCC and a host's build against the installed headers included, each macro is empty. They are
// attributes only: they change no type, size, layout or symbol.
#pragma once

#if defined(__clang__) && defined(IMGCTL_THREAD_SAFETY_ANALYSIS)
#define IMGCTL_TSA(x) __attribute__((x))
#else
#define IMGCTL_TSA(x)
#endif

// A type whose objects are locks.
#define IMGCTL_CAPABILITY(name) IMGCTL_TSA(capability(name))
// A type whose objects hold a lock from their construction to their destruction.
#define IMGCTL_SCOPED_CAPABILITY IMGCTL_TSA(scoped_lockable)
// A member read and written only with the lock held.
#define IMGCTL_GUARDED_BY(lock) IMGCTL_TSA(guarded_by(lock))
// A pointer member whose pointee is read and written only with the lock held.
#define IMGCTL_PT_GUARDED_BY(lock) IMGCTL_TSA(pt_guarded_by(lock))
// A function that acquires the lock (this object's, when none is named) and returns holding it.
#define IMGCTL_ACQUIRE(...) IMGCTL_TSA(acquire_capability(__VA_ARGS__))
// A function that releases the lock (this object's, when none is named).
#define IMGCTL_RELEASE(...) IMGCTL_TSA(release_capability(__VA_ARGS__))
// A function that acquires the lock when it returns the given value.
#define IMGCTL_TRY_ACQUIRE(...) IMGCTL_TSA(try_acquire_capability(__VA_ARGS__))
// A function that must be called with the lock held.
#define IMGCTL_REQUIRES(...) IMGCTL_TSA(requires_capability(__VA_ARGS__))
// A function that must be called without the lock held (it takes the lock itself).
#define IMGCTL_EXCLUDES(...) IMGCTL_TSA(locks_excluded(__VA_ARGS__))
// A function that returns a reference to the lock named.
#define IMGCTL_RETURN_CAPABILITY(lock) IMGCTL_TSA(lock_returned(lock))
// A function the analysis does not check; its declaration says why.
#define IMGCTL_NO_THREAD_SAFETY_ANALYSIS IMGCTL_TSA(no_thread_safety_analysis)
