// The Host on a POSIX system. Its calls are defined in posix_host.cc (files,
// names and locks), posix_directory.cc (the directory search),
// posix_terminal.cc (standard output and the terminal) and posix_signals.cc
// (the signals that stop a run).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/platform.h"

namespace arklet {

class PosixHost : public Host {
 public:
  PosixHost() = default;
  // Closes the terminal and every directory the run looked up.
  ~PosixHost() override;

  std::unique_ptr<File> openForReading(const std::string& path) override;
  std::unique_ptr<File> openOrCreate(const std::string& path) override;
  std::unique_ptr<File> openForWriting(const std::string& path) override;
  std::unique_ptr<File> openIfExists(const std::string& path) override;
  std::unique_ptr<File> createAnew(const std::string& path) override;
  void deleteFile(const std::string& path, File& file) override;
  void replaceFile(const std::string& from, const std::string& to) override;
  bool replaceFileQuietly(const std::string& from,
                          const std::string& to) noexcept override;
  void syncDirectory(const std::string& dir) override;
  bool removeQuietly(const std::string& path) noexcept override;

  NameList listFiles(const std::string& dir) override;
  FileTime clockTime() noexcept override;
  FileStatus directoryStatus(const std::string& dir) override;
  std::optional<FileStatus> namedStatus(
      const std::string& path) noexcept override;
  bool trustsOwnerOf(const FileStatus& file,
                     const FileStatus& directory) override;
  std::unique_ptr<DirectoryLock> lockDirectories(
      const std::vector<std::string>& dirs,
      std::chrono::milliseconds wait) override;
  std::string resolveName(const std::string& dir,
                          const std::string& name) override;

  bool standardOutputIsTerminal() override;
  bool standardOutputIsConsole() override;
  bool terminalIsUtf8() override;
  int writeStandardOutput(std::string_view bytes) noexcept override;
  bool openConsole() noexcept override;
  int writeConsole(std::string_view bytes) noexcept override;
  void closeConsole() noexcept override;
  void writeStandardError(std::string_view bytes) noexcept override;
  int stopRequested() noexcept override;

  // From now on SIGTERM, SIGINT and SIGHUP no longer end the process: each
  // is noted for stopRequested(), and a wait that it interrupts ends early.
  // Called once, by the program, before the run.
  static void catchStopSignals() noexcept;

 protected:
  // Makes the names in dir ("" for the current directory, or ending in "/")
  // durable: a file renamed there survives a power loss once this returns
  // true. A directory that cannot be opened to do so keeps its names as
  // the system does, and counts as synced. Returns false with errno set
  // when the sync fails.
  virtual bool syncDirectoryQuietly(std::string_view dir) noexcept;

 private:
  // Returns the descriptor of dir ("" for the current directory, or ending
  // in "/"), opened the first time the run needs it and kept to the end, so
  // that a directory renamed or replaced mid-run cannot redirect the run;
  // -1 with errno set when it cannot be opened.
  int directory(std::string_view dir) noexcept {
    for (const auto& [name, fd] : directories_) {
      if (name == dir) return fd;
    }
    return openDirectory(dir);
  }
  // Opens dir at the run's first look at it and keeps its descriptor;
  // returns it, or -1 with errno set.
  int openDirectory(std::string_view dir) noexcept;
  // Opens the file at path for reading and writing where allowed, by the
  // rule of the Host; creates it when it is missing and create is Yes, and
  // returns nullptr for a missing one otherwise. what describes the
  // operation in a failure.
  enum class Create { No, Yes };
  std::unique_ptr<File> openList(const std::string& path, const char* what,
                                 Create create);

  // What one reading of a directory listed: each entry's name and, in the
  // same place, what the entry tells of its file's type.
  struct Listing {
    std::string dir;
    NameList names;
    std::vector<platform::EntryType> types;
  };
  // Returns the listing of dir, open as fd, kept from the first reading
  // since the last listFiles, or read now and kept; nullptr, with errno
  // set, when it cannot be read.
  Listing* listingOf(std::string_view dir, int fd);

  // Each directory's name and descriptor. A run knows two or three
  // directories and looks one up for every file it opens: a short row
  // looked through, the length compared first, is quicker than a tree.
  std::vector<std::pair<std::string, int>> directories_;
  // The listings kept for the set-up: the names resolved before the scan
  // and the scan itself take one reading of each directory.
  std::vector<Listing> listings_;
  int console_ = -1;
  // Whether standard output is a terminal, once the run has asked: the
  // program never puts another file in its place.
  std::optional<bool> outputIsTerminal_;
  // Whether the terminal shows UTF-8, once the run has asked.
  std::optional<bool> terminalIsUtf8_;
};

}  // namespace arklet
