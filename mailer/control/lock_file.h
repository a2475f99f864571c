// Locks between the mailers of several lines: an empty file of a fixed name in
// the flag directory means "taken". The file carries no owner; only its presence
// counts, and the lock is not re-entrant.
#pragma once

// Lock names and what each one guards.
constexpr const char kLockShared[] = "$$SM$$.SEM";   // $$EV$$.FCD and the history files
constexpr const char kLockCache[] = "$$CA$$.SEM";    // the netmail-cache rebuild
constexpr const char kLockPoll[] = "$$PL$$.SEM";     // the automatic-poll file

// Takes the lock, waiting up to 40 seconds for another holder to release it;
// 1 when taken, 0 when the wait ran out or the file cannot be created.
int lock_semaphore(const char* name);
// Deletes the lock file; always 1, whether or not there was one.
int unlock_semaphore(const char* name);
