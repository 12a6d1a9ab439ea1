// The video encoders and the live window are modules of their own, loaded only by the runs that
// need them: the program itself links neither FFmpeg nor SDL, runs every other output without the
// modules, and without a usable module refuses a video export or the window with one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using testing::contents_of;
using testing::lines_of;
using testing::Outcome;
using testing::run_program;

// A folder holding a copy of the program, bin/mode13, with whatever module a case puts beside it.
struct ProgramCopy {
  fs::path root = fs::temp_directory_path() / ("mode13-module-" + std::to_string(::getpid()));
  fs::path program = root / "bin" / "mode13";
  fs::path tmp = root / "tmp";
  fs::path out = root / "out";

  ProgramCopy() {
    fs::remove_all(root);
    fs::create_directories(program.parent_path());
    fs::create_directories(tmp);
    fs::create_directories(out);
    fs::copy_file(MODE13_EXE, program);
  }
  ~ProgramCopy() { fs::remove_all(root); }
  // Where installing puts a module, as the program finds it from itself.
  fs::path installed(const char* module) const {
    return (program.parent_path() / MODE13_MODULES_FROM_PROGRAM / module).lexically_normal();
  }
  Outcome run(const std::vector<std::string>& args,
              std::vector<std::string> environment = {}) const {
    testing::RunSettings s;
    s.environment = std::move(environment);
    s.program = program.string();
    return run_program(args, tmp, s);
  }
};

TEST(ProgramModules, TheProgramLinksNeitherFfmpegNorSdl) {
  testing::RunSettings s;
  s.program = "readelf";
  const Outcome o = run_program({"-d", MODE13_EXE}, fs::temp_directory_path(), s);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("(NEEDED)"), std::string::npos) << o.out;
  for (const char* lib :
       {"libavformat", "libavcodec", "libavutil", "libswresample", "libswscale", "libSDL2"})
    EXPECT_EQ(o.out.find(lib), std::string::npos) << lib << " in\n" << o.out;
}

TEST(ProgramModules, WithoutAUsableModuleAVideoExportIsRefusedInOneLine) {
  const ProgramCopy copy;
  const fs::path beside = copy.program.parent_path() / MODE13_VIDEO_MODULE;
  const fs::path installed = copy.installed(MODE13_VIDEO_MODULE);
  struct Case {
    const char* what;
    std::string module_file;  // copied beside the program; empty: none, "junk": not a library
    std::string reason;       // the line's end after "cannot export video: "
  } cases[] = {
      {"missing", "",
       "the video module is not installed (no " + beside.string() + " or " + installed.string() +
           ")"},
      {"not a library", "junk", beside.string() + " cannot be loaded: "},
      {"of another build", MODE13_STALE_VIDEO_MODULE,
       beside.string() + " belongs to another build of mode13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(beside);
    if (c.module_file == "junk") std::ofstream(beside) << "not a shared object\n";
    else if (!c.module_file.empty()) fs::copy_file(c.module_file, beside);
    const fs::path video = copy.out / "show.mp4";
    const Outcome o = copy.run({"--export", video.string(), "--to", "5"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(lines_of(o.err), 1u) << o.err;
    const std::string start = "mode13: " + video.string() + ": cannot export video: " + c.reason;
    EXPECT_EQ(o.err.rfind(start, 0), 0u) << o.err;
    EXPECT_TRUE(testing::directory_empty(copy.out)) << "a file was left";
  }
  // The other outputs need no module.
  fs::remove(beside);
  const fs::path wav = copy.out / "part.wav", png = copy.out / "f1.png";
  const Outcome o =
      copy.run({"--export", wav.string(), "--to", "5", "--frame", "1", "--png", png.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_GT(fs::file_size(wav), 44u);
  EXPECT_EQ(contents_of(png).rfind("\x89PNG", 0), 0u);
}

TEST(ProgramModules, WithoutTheWindowModuleTheWindowIsRefusedInOneLine) {
  const ProgramCopy copy;
  const Outcome o =
      copy.run({"--from", "3400"}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "mode13: cannot open the window: the window module is not installed (no " +
                       (copy.program.parent_path() / MODE13_WINDOW_MODULE).string() + " or " +
                       copy.installed(MODE13_WINDOW_MODULE).string() + ")\n");
}

TEST(ProgramModules, TheInstalledPlaceIsFoundFromTheProgram) {
  const ProgramCopy copy;
  for (const char* module : {MODE13_VIDEO_MODULE, MODE13_WINDOW_MODULE}) {
    fs::create_directories(copy.installed(module).parent_path());
    fs::copy_file(fs::path(MODE13_EXE).parent_path() / module, copy.installed(module));
  }
  const fs::path gif = copy.out / "clip.gif";
  const Outcome exported = copy.run({"--export", gif.string(), "--to", "3"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(contents_of(gif).rfind("GIF89a", 0), 0u);
  const Outcome played =
      copy.run({"--from", "3460"}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(played.status, 0) << played.err;
}

}  // namespace
}  // namespace mode13
