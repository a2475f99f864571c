// A serial device held by one program at a time, as the programs that share
// modems on this system agree: a lock file in the lock folder named for the
// device ("LCK..ttyS0") holding the owner's process id in ten columns. A lock
// whose owner is gone is taken over.
#pragma once
#include <string>

namespace plat {

class PortLock {
 public:
  PortLock() = default;
  ~PortLock();
  PortLock(PortLock&& other) noexcept;
  PortLock& operator=(PortLock&& other) noexcept;
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  enum class Result { taken, held, no_lock_folder, failed };
  // Takes the lock of the device at path. held: another live process owns it
  // (holder tells which); no_lock_folder: the folder is missing or not ours to
  // write, so the device goes unlocked; failed: errno says why.
  Result take(const std::string& device, long* holder = nullptr);
  bool taken() const { return !file_.empty(); }
  // The lock file's path for a device: "/dev/pts/3" -> "<folder>/LCK..pts_3".
  static std::string file_for(const std::string& device);

 private:
  std::string file_;
};

// Tests keep their locks in a folder of their own; empty restores "/var/lock".
void set_port_lock_folder(const std::string& folder);

}  // namespace plat
