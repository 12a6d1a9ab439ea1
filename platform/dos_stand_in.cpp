#include "platform/dos_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace mode13 {

namespace {
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
}  // namespace

std::vector<char> environment_block_of(const std::vector<std::string>& environment) {
  std::vector<char> block;
  for (const auto& entry : environment) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back('\0');
  }
  block.push_back('\0');
  return block;
}

DosStandIn::DosStandIn(DosConfig config)
    : conventional_bytes_(config.conventional_bytes),
      program_bytes_(config.conventional_bytes),
      stop_requested_(std::move(config.stop_requested)),
      environment_(environment_block_of(config.environment)) {}

DosStandIn::~DosStandIn() {
  for (const auto& [handle, fd] : files_) ::close(fd);
}

std::optional<FileHandle> DosStandIn::file_create_new(const char* path) {
  // O_EXCL refuses any existing name, a symbolic link included, so nothing is replaced or followed.
  const int fd =
      ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return std::nullopt;
  const FileHandle h = next_handle_++;
  files_[h] = fd;
  return h;
}

std::optional<std::uint16_t> DosStandIn::file_write(FileHandle h, const std::uint8_t* data,
                                                    std::uint16_t count) {
  const auto it = files_.find(h);
  if (it == files_.end()) return std::nullopt;
  std::uint16_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(it->second, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done ? std::optional<std::uint16_t>(done) : std::nullopt;
    done = static_cast<std::uint16_t>(done + n);
  }
  return done;
}

std::optional<FileHandle> DosStandIn::file_open_read(const char* path) {
  // Without O_NONBLOCK a FIFO that no program writes to holds the open for ever; with it, such a
  // FIFO reads as an empty file, and one being written reads as it comes.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const FileHandle h = next_handle_++;
  files_[h] = fd;
  return h;
}

std::optional<std::uint16_t> DosStandIn::file_read(FileHandle h, std::uint8_t* destination,
                                                   std::uint16_t count) {
  const auto it = files_.find(h);
  if (it == files_.end()) return std::nullopt;
  std::uint16_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(it->second, destination + done, count - done);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // Nothing there yet, or a signal came: a stop request ends the read with what it has.
      if (stop_requested_ && stop_requested_()) break;
      pollfd wait{it->second, POLLIN, 0};
      ::poll(&wait, 1, 100);  // looks at the stop request again at least every 100 ms
      continue;
    }
    if (n < 0) return done ? std::optional<std::uint16_t>(done) : std::nullopt;
    if (n == 0) break;
    done = static_cast<std::uint16_t>(done + n);
  }
  bytes_read_ += done;
  return done;
}

bool DosStandIn::file_seek_start(FileHandle h) {
  const auto it = files_.find(h);
  return it != files_.end() && ::lseek(it->second, 0, SEEK_SET) == 0;
}

bool DosStandIn::file_close(FileHandle h) {
  const auto it = files_.find(h);
  if (it == files_.end()) return false;
  const int rc = ::close(it->second);
  files_.erase(it);
  return rc == 0;
}

bool DosStandIn::file_delete(const char* path) { return ::unlink(path) == 0; }

std::uint32_t DosStandIn::free_bytes() const {
  return conventional_bytes_ - program_bytes_ - allocated_bytes_;
}

bool DosStandIn::resize_program_block(std::uint32_t paragraphs) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(paragraphs) * 16;
  if (bytes > conventional_bytes_ - allocated_bytes_) return false;
  program_bytes_ = static_cast<std::uint32_t>(bytes);
  return true;
}

std::uint8_t* DosStandIn::mem_alloc(std::uint32_t paragraphs) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(paragraphs) * 16;
  if (bytes > free_bytes()) return nullptr;
  const auto size = static_cast<std::uint32_t>(bytes);
  // Fresh DOS memory holds whatever was there before; zero it so nothing depends on chance.
  auto block = std::make_unique<std::uint8_t[]>(size ? size : 1);
  std::uint8_t* p = block.get();
  blocks_.emplace(p, std::make_pair(std::move(block), size));
  allocated_bytes_ += size;
  return p;
}

void DosStandIn::mem_free(std::uint8_t* block) {
  const auto it = blocks_.find(block);
  if (it == blocks_.end()) return;
  allocated_bytes_ -= it->second.second;
  blocks_.erase(it);
}

}  // namespace mode13
