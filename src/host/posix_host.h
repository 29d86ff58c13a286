// The Host on a POSIX system.
#pragma once

#include <cstdint>
#include <string>

#include "host/errno_map.h"
#include "host/host.h"

namespace arklet {

class PosixHost : public Host {
 public:
  PosixHost() = default;
  ~PosixHost() override;

  std::unique_ptr<File> openForReading(const std::string& path) override;
  std::unique_ptr<File> openForWriting(const std::string& path) override;
  std::unique_ptr<File> openForWritingQuietly(
      const std::string& path) noexcept override;
  void ensureFileExists(const std::string& path) override;
  void deleteFile(const std::string& path) override;
  std::unique_ptr<File> createTemporary(const std::string& dir,
                                        const std::string& stem) override;
  void replaceFile(const std::string& from, const std::string& to) override;
  bool replaceFileQuietly(const std::string& from,
                          const std::string& to) noexcept override;
  bool removeQuietly(const std::string& path) noexcept override;

  std::vector<std::string> listFiles(const std::string& dir) override;
  bool namesFile(const std::string& path, File& file) noexcept override;
  std::unique_ptr<DirectoryLock> lockDirectory(
      const std::string& dir) noexcept override;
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

 private:
  int console_ = -1;
};

}  // namespace arklet
