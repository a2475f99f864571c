// Locks between the mailers of several lines: a file of a fixed name in the flag
// directory means "taken", whatever it holds. This program writes its owner into
// it (line and process), so that a lock whose owner died can be taken over; the
// lock is not re-entrant.
#pragma once

// Lock names and what each one guards.
constexpr const char kLockShared[] = "$$SM$$.SEM";   // $$EV$$.FCD and the history files
constexpr const char kLockCache[] = "$$CA$$.SEM";    // the netmail-cache rebuild
constexpr const char kLockPoll[] = "$$PL$$.SEM";     // the automatic-poll file

// Takes the lock, waiting up to 40 seconds for another holder to release it; a
// lock whose owner no longer runs is taken over at once, and that is logged.
// 1 when taken, 0 when the wait ran out or the file cannot be created.
int lock_semaphore(const char* name);
// Deletes the lock file; always 1, whether or not there was one.
int unlock_semaphore(const char* name);
// 1 when the lock can be taken now without a wait: there is no lock file, or its
// owner no longer runs.
int lock_is_free(const char* name);
// Deletes the lock file when it names no owner (one left by an older program,
// whose holder cannot be asked); a lock of a running owner stays. 1 when deleted.
int break_ownerless_lock(const char* name);
