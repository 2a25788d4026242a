// Clang's thread-safety annotations, so that which lock guards what is part
// of the types and the compiler checks it (-Wthread-safety). Other compilers
// see nothing.
#pragma once

#if defined(__clang__)
#define CK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CK_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define CAPABILITY(name) CK_THREAD_ANNOTATION(capability(name))
// A type that holds a lock for its own lifetime.
#define SCOPED_CAPABILITY CK_THREAD_ANNOTATION(scoped_lockable)

// A member read or written only with the lock held.
#define GUARDED_BY(lock) CK_THREAD_ANNOTATION(guarded_by(lock))
// A pointer whose target is read or written only with the lock held.
#define PT_GUARDED_BY(lock) CK_THREAD_ANNOTATION(pt_guarded_by(lock))

// The caller holds the lock(s).
#define REQUIRES(...) CK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller does not hold the lock(s): the function takes them itself.
#define EXCLUDES(...) CK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes, or lets go of, the lock(s); no argument means `this`.
#define ACQUIRE(...) CK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) CK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function returns only when the calling thread holds the lock.
#define ASSERT_CAPABILITY(x) CK_THREAD_ANNOTATION(assert_capability(x))

// The analysis is off for this function: only where it cannot see a lock
// that is held, with a comment saying why.
#define NO_THREAD_SAFETY_ANALYSIS CK_THREAD_ANNOTATION(no_thread_safety_analysis)
