#include "host/common/module_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

namespace mode13 {

namespace fs = std::filesystem;

namespace {

// The program's own file, links resolved so that a link to it elsewhere still finds its modules:
// from /proc, else (a system without /proc mounted) from the name it was started by, which the
// system hands every program.
fs::path program_file() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !program.empty()) return program;
  const auto* started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (!started_as || !*started_as) return {};
  program = fs::canonical(started_as, ec);
  return ec ? fs::path() : program;
}

}  // namespace

std::vector<std::string> module_paths(const std::string& file) {
  const fs::path program = program_file();
  if (program.empty()) return {};
  const fs::path dir = program.parent_path();
  return {(dir / file).lexically_normal().string(),
          (dir / MODE13_MODULES_FROM_PROGRAM / file).lexically_normal().string()};
}

namespace {

struct Loaded {
  const ModuleStamp* table = nullptr;
  std::string error;  // why not, when table is null
};

// Why the file at `path` is not a whole shared object of this machine's kind; "" when it is. The
// loader maps a file as its headers describe it, and a file cut short faults (SIGBUS) on the first
// page past its end; a FIFO would hold it forever.
std::string not_a_whole_module(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a file";
  const auto size = static_cast<std::uint64_t>(st.st_size);
  ElfW(Ehdr) header{};
  if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (__ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_phentsize != sizeof(ElfW(Phdr)))
    return "not a shared object of this machine";
  const auto fits = [size](std::uint64_t offset, std::uint64_t bytes) {
    return offset <= size && bytes <= size - offset;
  };
  const std::string cut = "cut short (" + std::to_string(size) + " bytes)";
  if (!fits(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize) ||
      !fits(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr))))
    return cut;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    if (::pread(fd, &segment, sizeof segment,
                static_cast<off_t>(header.e_phoff + i * sizeof segment)) !=
        static_cast<ssize_t>(sizeof segment))
      return cut;
    if (!fits(segment.p_offset, segment.p_filesz)) return cut;
  }
  return {};
}

Loaded load(const std::string& file, const char* what, const char* entry) {
  const std::vector<std::string> paths = module_paths(file);
  for (const std::string& path : paths) {
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) continue;
    if (const std::string why = not_a_whole_module(path); !why.empty())
      return {nullptr, path + " cannot be loaded: " + why + ": install the program again"};
    // Bound at once, so a module that lacks something fails here, not halfway through a run.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return {nullptr, path + " cannot be loaded: " + (why ? why : "unknown error")};
    }
    using Entry = const ModuleStamp* (*)();
    const auto function = reinterpret_cast<Entry>(::dlsym(handle, entry));
    const ModuleStamp* table = function ? function() : nullptr;
    if (!table || !table->build || std::strcmp(table->build, module_build()) != 0)
      return {nullptr, path + " belongs to another build of mode13"};
    return {table, {}};
  }
  std::string where;
  for (const std::string& path : paths) where += (where.empty() ? "" : " or ") + path;
  return {nullptr, std::string("the ") + what + " is not installed (no " +
                       (where.empty() ? file : where) + ")"};
}

}  // namespace

const ModuleStamp* load_module(const std::string& file, const char* what, const char* entry,
                               std::string& error) {
  // Only the main thread loads modules, before the run starts.
  static std::map<std::string, Loaded> loaded;
  auto it = loaded.find(file);
  if (it == loaded.end()) it = loaded.emplace(file, load(file, what, entry)).first;
  error = it->second.error;
  return it->second.table;
}

}  // namespace mode13
