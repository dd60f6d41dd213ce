// kolmworld under what a shell and a busy machine give it: a second writer,
// FIFOs with no reader or one that goes away, memory and process limits,
// links and the console as the output. A run that ends 0 has written
// exactly its map; any other end leaves what the name had and says why in
// one line, with exit code 1, or 255 after a break.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures.h"
#include "tests/terminal_session.h"
#include "tests/tool_runner.h"

namespace {

const std::string kOldContent = "an earlier map";

class KolmworldFaults : public testing::Test {
 protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunTool("kolmworld", args, dir.path(), options);
  }
  std::string Bytes(const std::string& name) { return ReadFileBytes(dir / name); }
  std::string Client(const std::string& command) { return ClientOutput(dir.path(), command); }
  // The map that a clean run of args writes, by the name given last.
  std::string CleanMap(std::vector<std::string> args) {
    ScratchDir clean;
    const std::string name = args.back();
    const RunResult run = RunTool("kolmworld", args, clean.path());
    EXPECT_EQ(run.exit_code, 0) << run.console;
    return ReadFileBytes(clean / name);
  }
  ScratchDir dir;
};

std::string Report(const RunResult& run) { return run.console + run.errors; }

// Two runs into one name: each ends 0, and the file is the whole map of one
// of them, never rows of both.
TEST_F(KolmworldFaults, TwoWritersLeaveOneWholeMap) {
  for (const char* name : {"same.r16", "same.png"}) {
    const std::string first = CleanMap({"--size", "2049x2049", "--seed", "1", name});
    const std::string second = CleanMap({"--size", "2049x2049", "--seed", "2", name});
    for (int round = 0; round < 3; ++round) {
      RunResult a, b;
      std::thread one([&] { a = Run({"--size", "2049x2049", "--seed", "1", name}, Keys("y")); });
      std::thread two([&] { b = Run({"--size", "2049x2049", "--seed", "2", name}, Keys("y")); });
      one.join();
      two.join();
      EXPECT_EQ(a.exit_code, 0) << Report(a);
      EXPECT_EQ(b.exit_code, 0) << Report(b);
      const std::string bytes = Bytes(name);
      EXPECT_TRUE(bytes == first || bytes == second) << name << ": " << bytes.size() << " bytes of neither run";
      EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{name});
    }
    std::filesystem::remove(dir / name);
  }
}

// A file with a second name is written in place, one run at a time: a
// small map that comes while a big one is being copied in waits for it, and
// the file is then the whole map of one of them, never the start of one
// over the rest of the other.
TEST_F(KolmworldFaults, TwoWritersOfASecondNameTakeTurns) {
  const std::string big = CleanMap({"--size", "4097x4097", "--seed", "1", "same.r16"});
  const std::string small = CleanMap({"--size", "33x33", "--seed", "2", "same.r16"});
  for (int round = 0; round < 3; ++round) {
    WriteFileBytes(dir / "same.r16", kOldContent);
    ASSERT_EQ(link((dir / "same.r16").c_str(), (dir / "other.r16").c_str()), 0);
    RunResult a, b;
    std::atomic<bool> a_ended = false;
    std::thread one([&] {
      a = Run({"--size", "4097x4097", "--seed", "1", "same.r16"}, Keys("y"));
      a_ended = true;
    });
    // The big map's copy has begun once the file has grown.
    struct stat info;
    while (!a_ended && stat((dir / "same.r16").c_str(), &info) == 0 &&
           info.st_size == static_cast<off_t>(kOldContent.size())) {
    }
    b = Run({"--size", "33x33", "--seed", "2", "same.r16"}, Keys("y"));
    one.join();
    EXPECT_EQ(a.exit_code, 0) << Report(a);
    EXPECT_EQ(b.exit_code, 0) << Report(b);
    const std::string bytes = Bytes("same.r16");
    EXPECT_TRUE(bytes == big || bytes == small) << bytes.size() << " bytes of neither run";
    EXPECT_EQ(IdOf(dir / "same.r16"), IdOf(dir / "other.r16"));
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"other.r16", "same.r16"}));
    std::filesystem::remove(dir / "same.r16");
    std::filesystem::remove(dir / "other.r16");
  }
}

// While another writer holds the file, the run waits with the old map whole,
// and Ctrl-C ends the wait.
TEST_F(KolmworldFaults, ABreakEndsTheWaitForAFileInUse) {
  WriteFileBytes(dir / "map.r16", kOldContent);
  ASSERT_EQ(link((dir / "map.r16").c_str(), (dir / "other.r16").c_str()), 0);
  const int holder = open((dir / "map.r16").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  PtyRun run("kolmworld", {"--size", "33x33", "map.r16"}, dir.path());
  ASSERT_TRUE(run.WaitFor("[y/n] ")) << run.output();
  ASSERT_TRUE(run.WaitForKeyRead());
  run.Type("y");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Bytes("map.r16") == kOldContent);
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), 255) << run.output();
  close(holder);
  EXPECT_NE(run.output().find("^C"), std::string::npos) << run.output();
  EXPECT_TRUE(Bytes("map.r16") == kOldContent);
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"map.r16", "other.r16"}));
}

// A FIFO that nobody opens holds the run at its open, as for any program;
// Ctrl-C ends the wait, and no report claims a map that nobody took.
TEST_F(KolmworldFaults, AFifoWithoutAReaderWaitsForOne) {
  for (const char* name : {"f.klm", "f.png", "f.r16"}) {
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0);
    PtyRun run("kolmworld", {"--size", "320x200", "--depth", std::string(name) == "f.r16" ? "16" : "8", name},
               dir.path());
    ASSERT_TRUE(run.WaitFor("[y/n] ")) << run.output();
    ASSERT_TRUE(run.WaitForKeyRead());
    run.Type("y");
    // The answer is on the screen while the open waits.
    ASSERT_TRUE(run.WaitFor("[y/n] y\r")) << run.output();
    ASSERT_TRUE(run.WaitUntilAsleepIn(SYS_openat)) << run.output();
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 255) << name;
    EXPECT_NE(run.output().find("^C"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("Landscape"), std::string::npos) << run.output();
    EXPECT_TRUE(run.TerminalRestored());
    std::filesystem::remove(dir / name);
  }
}

// With a reader the FIFO takes the whole map, the same bytes as a file, also
// a GeoTIFF, which is finished in a file first.
TEST_F(KolmworldFaults, AFifoWithAReaderTakesTheWholeMap) {
  for (const char* name : {"f.klm", "f.png", "f.tif"}) {
    const std::vector<std::string> args = {"--size", "320x200", "--depth", std::string(name) == "f.tif" ? "16" : "8",
                                           name};
    const std::string clean = CleanMap(args);
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0);
    std::string taken;
    std::thread reader([&] {
      const int fd = open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
      char buffer[65536];
      for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) taken.append(buffer, static_cast<size_t>(n));
      if (fd >= 0) close(fd);
    });
    const RunResult run = Run(args, Keys("y"));
    reader.join();
    EXPECT_EQ(run.exit_code, 0) << Report(run);
    EXPECT_EQ(taken.size(), clean.size()) << name;
    if (std::string(name) != "f.tif") {
      EXPECT_TRUE(taken == clean) << name;
    }
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{name});
    std::filesystem::remove(dir / name);
  }
}

// A reader that goes away is a failed write, at once: no wait for ever.
TEST_F(KolmworldFaults, AFifoWhoseReaderGoesAwayIsAWriteError) {
  for (const char* name : {"f.r16", "f.png"}) {
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0);
    std::thread reader([&] {
      const int fd = open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
      char buffer[1000];
      if (fd >= 0 && read(fd, buffer, sizeof buffer) >= 0) close(fd);
    });
    const RunResult run = Run({"--size", "1025x1025", name}, Keys("y"));
    reader.join();
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_EQ(run.console, Prompt(name) + "y\r\nError writing output file!\r\n") << name;
    EXPECT_EQ(run.errors, "");
    std::filesystem::remove(dir / name);
  }
}

// Under any memory limit the run ends 0 with its whole map, or 1 with the
// one line that says why and nothing left, never by a signal, an abort or a
// hang, and with nothing on standard error.
TEST_F(KolmworldFaults, AMemoryLimitEndsWithAMessageOrTheWholeMap) {
#ifdef KOLM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime cannot run under a memory limit";
#endif
  for (const char* name : {"a.tif", "a.png", "a.r16"}) {
    const std::vector<std::string> args = {"--size", "1025x1025", "--threads", "16", name};
    const std::string clean = CleanMap(args);
    ScratchDir clean_dir;
    ASSERT_EQ(RunTool("kolmworld", args, clean_dir.path()).exit_code, 0);
    const bool tif = std::string(name) == "a.tif";
    const std::string checksum = tif ? ClientOutput(clean_dir.path(), "gdalinfo -checksum a.tif | grep Checksum") : "";
    ASSERT_TRUE(!tif || !checksum.empty());
    int failed = 0, whole = 0;
    // The program alone starts in about 12.3 MB: the limits just above it
    // leave the map too little.
    for (const double megabytes : {4.0, 6.0, 8.0, 12.0, 12.5, 13.0, 14.0, 16.0, 24.0, 32.0, 48.0, 64.0, 96.0, 128.0,
                                   160.0, 180.0, 190.0, 200.0, 220.0, 260.0, 300.0, 400.0, 1000.0}) {
      RunOptions options;
      options.memory_limit = static_cast<long>(megabytes * (1 << 20));
      // Below some limit the loader cannot start the program at all.
      if (Run({"--help"}, options).exit_code != 0) continue;
      const RunResult run = Run(args, options);
      const std::string where = std::string(name) + " under " + std::to_string(megabytes) + " MB";
      ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << where << ": " << run.exit_code << " " << Report(run);
      EXPECT_EQ(run.errors, "") << where;
      if (run.exit_code == 1) {
        ++failed;
        EXPECT_EQ(run.console, "Not enough memory!\r\n") << where;
        EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{}) << where;
        continue;
      }
      ++whole;
      if (tif)
        EXPECT_EQ(Client("gdalinfo -checksum a.tif | grep Checksum"), checksum) << where;
      else
        EXPECT_TRUE(Bytes(name) == clean) << where;
      std::filesystem::remove(dir / name);
    }
    EXPECT_GT(whole, 0) << name;
    // A raw map needs next to nothing beyond the program itself.
    if (std::string(name) != "a.r16") {
      EXPECT_GT(failed, 0) << name << ": no limit was tight enough to fail";
    }
  }
}

// A block of tiles under a memory limit, by kolmworld and by kolmerode,
// which writes it with the same jobs: a run ends 0 with every tile and the
// mosaic, or 1 with its line and no folder left.
TEST_F(KolmworldFaults, AMemoryLimitLeavesNoNewFolder) {
#ifdef KOLM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime cannot run under a memory limit";
#endif
  ASSERT_EQ(Run({"--size", "1025x1025", "in.tif"}).exit_code, 0);
  const std::set<std::string> whole = {"mosaic.vrt", "tile_0_0.tif", "tile_0_1.tif", "tile_1_0.tif", "tile_1_1.tif"};
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } runs[] = {
      {"kolmworld", {"--tile-size", "512", "--tiles", "0..1,0..1", "wb"}},
      {"kolmerode", {"--tile-size", "512", "--tiles", "0..1,0..1", "in.tif", "wb"}},
  };
  for (const auto& r : runs) {
    int failed = 0;
    // As ulimit -v gives them, in KiB.
    for (const long kilobytes : {100000, 150000, 200000}) {
      RunOptions options;
      options.memory_limit = kilobytes << 10;
      if (RunTool(r.tool, {"--help"}, dir.path(), options).exit_code != 0) continue;
      const RunResult run = RunTool(r.tool, r.args, dir.path(), options);
      const std::string where = std::string(r.tool) + " under ulimit -v " + std::to_string(kilobytes);
      ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << where << ": " << run.exit_code << " " << Report(run);
      if (run.exit_code == 1) {
        ++failed;
        EXPECT_EQ(run.console, "Not enough memory!\r\n") << where;
        EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"in.tif"}) << where;
        continue;
      }
      EXPECT_EQ(FilesIn(dir / "wb"), whole) << where;
      std::filesystem::remove_all(dir / "wb");
    }
    EXPECT_GT(failed, 0) << r.tool << ": no limit was tight enough to fail";
  }
}

// Ctrl-C at a terminal once a block's first tile is in place, by kolmworld
// and by kolmerode: the folder the run made goes with the tiles in it,
// unless something else has come into it; a folder that was there keeps
// its own files and an earlier run's tiles.
TEST_F(KolmworldFaults, ABreakTakesBackTheFolderTheRunMade) {
  ASSERT_TRUE(Installed(kTerminalEmulator));
  ASSERT_EQ(Run({"--size", "1025x1025", "in.tif"}).exit_code, 0);
  enum class Folder { kNew, kNewWithAnother, kThere };
  const struct {
    const char* tool;
    Folder folder;
  } cases[] = {
      {"kolmworld", Folder::kNew},
      {"kolmworld", Folder::kNewWithAnother},
      {"kolmworld", Folder::kThere},
      {"kolmerode", Folder::kNew},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.tool) + " " + std::to_string(static_cast<int>(c.folder));
    std::string earlier_tile;
    if (c.folder == Folder::kThere) {
      std::filesystem::create_directory(dir / "wb");
      ASSERT_EQ(Run({"--tile-size", "128", "--tile", "9,0", "wb/tile_9_0.tif"}).exit_code, 0);
      earlier_tile = Bytes("wb/tile_9_0.tif");
      WriteFileBytes(dir / "wb/notes.txt", kOldContent);
    }
    // Sixty-four tiles: the run is far from its end at the first.
    std::vector<std::string> args = {"--tile-size", "128", "--tiles", "0..7,0..7"};
    if (std::string(c.tool) == "kolmerode") args.insert(args.end(), {"--model", "droplets", "--droplets", "0", "in.tif"});
    args.push_back("wb");
    TerminalSession session(c.tool, args, dir.path());
    bool first_tile = false;
    for (int tries = 0; tries < 4000 && !first_tile; ++tries) {
      first_tile = PathExists(dir / "wb/tile_0_0.tif");
      if (!first_tile) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(first_tile) << where << ": " << session.ScreenText();
    if (c.folder == Folder::kNewWithAnother) WriteFileBytes(dir / "wb/notes.txt", kOldContent);
    session.Press("C-c");
    EXPECT_EQ(session.WaitForExit(std::chrono::seconds(20)), 255) << where << ": " << session.ScreenText();
    EXPECT_NE(session.ScreenText().find("^C"), std::string::npos) << where << ": " << session.ScreenText();
    if (c.folder == Folder::kNew) {
      EXPECT_FALSE(PathExists(dir / "wb")) << where;
    } else {
      EXPECT_EQ(Bytes("wb/notes.txt"), kOldContent) << where;
      EXPECT_EQ(FilesIn(dir / "wb").count("mosaic.vrt"), 0u) << where;
      for (const std::string& name : FilesIn(dir / "wb")) EXPECT_NE(name.rfind(".kolm", 0), 0u) << where << name;
    }
    if (c.folder == Folder::kThere) {
      EXPECT_EQ(Bytes("wb/tile_9_0.tif"), earlier_tile) << where;
    }
    std::filesystem::remove_all(dir / "wb");
  }
}

// Threads that the system will not start mean fewer threads, down to the
// calling thread alone, with the same bytes.
TEST_F(KolmworldFaults, ThreadsThatCannotStartMeanFewer) {
#ifdef KOLM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime cannot run under a memory limit";
#endif
  const std::vector<std::string> args = {"--size", "1025x1025", "--threads", "64", "n.png"};
  const std::string clean = CleanMap(args);
  RunOptions options;
  // Room for the tool, not for 64 stacks of 8 MiB.
  options.memory_limit = 160L << 20;
  RunResult run = Run(args, options);
  EXPECT_EQ(run.exit_code, 0) << Report(run);
  EXPECT_TRUE(Bytes("n.png") == clean);
  std::filesystem::remove(dir / "n.png");
}

// A GeoTIFF's child process and GDAL's threads under a process limit: with
// no process to spare GDAL runs in the tool on its one thread; with one,
// the child's GDAL gets none of its threads and is run again on one. The
// map is the same.
TEST_F(KolmworldFaults, AGeoTiffUnderAProcessLimit) {
#ifdef KOLM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs threads of its own";
#endif
  if (geteuid() == 0 && !Nobody()) GTEST_SKIP() << "root is held to no process limit, and there is no user nobody";
  const std::vector<std::string> args = {"--threads", "30", "--size", "257x257", "p.tif"};
  ScratchDir clean_dir;
  ASSERT_EQ(RunTool("kolmworld", args, clean_dir.path()).exit_code, 0);
  const std::string checksum = ClientOutput(clean_dir.path(), "gdalinfo -checksum p.tif | grep Checksum");
  ASSERT_FALSE(checksum.empty());
  for (const long spare : {0, 1}) {
    RunOptions options;
    options.as_nobody = geteuid() == 0;
    options.process_limit = ProcessesOf(geteuid() == 0 ? Nobody()->uid : geteuid()) + 1 + spare;
    const RunResult run = Run(args, options);
    EXPECT_EQ(run.exit_code, 0) << spare << ": " << Report(run);
    EXPECT_EQ(run.errors, "") << spare;
    EXPECT_EQ(Client("gdalinfo -checksum p.tif | grep Checksum"), checksum) << spare;
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"p.tif"}) << spare;
    std::filesystem::remove(dir / "p.tif");
  }
}

// The console is no map: a name for standard output is refused before
// anything is asked or written.
TEST_F(KolmworldFaults, TheConsoleIsNoOutput) {
  ASSERT_EQ(symlink("/dev/stdout", (dir / "out.r16").c_str()), 0);
  const RunResult run = Run({"--size", "9x9", "out.r16"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error opening output file!\r\n");
}

// A device that refuses the bytes is a write error with its line, in every
// format that can go to a device.
TEST_F(KolmworldFaults, AFullDeviceSaysSo) {
  for (const char* name : {"full.png", "full.r16", "full.klm", "full.tif", "full.exr"}) {
    ASSERT_EQ(symlink("/dev/full", (dir / name).c_str()), 0);
    const std::vector<std::string> depth =
        std::string(name) == "full.klm" ? std::vector<std::string>{"--size", "320x200", "--depth", "8"}
                                        : std::vector<std::string>{"--size", "3x3"};
    std::vector<std::string> args = depth;
    args.push_back(name);
    const RunResult run = Run(args, Keys("y"));
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_EQ(run.console, Prompt(name) + "y\r\nError writing output file!\r\n") << name;
    EXPECT_EQ(run.errors, "") << name;
  }
}

// A link names the file to write, and the link stays; a dangling link's
// file is made, as the shell's > makes it. A file with two names keeps both.
TEST_F(KolmworldFaults, LinksAndSecondNamesAreWrittenThrough) {
  const std::vector<std::string> args = {"--size", "33x33", "map.r16"};
  const std::string clean = CleanMap(args);
  ASSERT_EQ(symlink("target.r16", (dir / "map.r16").c_str()), 0);
  RunResult run = Run(args);
  EXPECT_EQ(run.exit_code, 0) << Report(run);
  EXPECT_TRUE(Bytes("target.r16") == clean);
  struct stat info;
  ASSERT_EQ(lstat((dir / "map.r16").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  std::filesystem::remove(dir / "map.r16");
  std::filesystem::remove(dir / "target.r16");
  WriteFileBytes(dir / "map.r16", kOldContent);
  ASSERT_EQ(link((dir / "map.r16").c_str(), (dir / "other.r16").c_str()), 0);
  run = Run(args, Keys("y"));
  EXPECT_EQ(run.exit_code, 0) << Report(run);
  EXPECT_TRUE(Bytes("other.r16") == clean);
  EXPECT_EQ(IdOf(dir / "map.r16"), IdOf(dir / "other.r16"));
}

// The new tools agree on a dangling link: the file it names is made.
TEST_F(KolmworldFaults, ADanglingLinkIsWrittenThroughByEveryNewTool) {
  WriteFileBytes(dir / "in.asc", kWorkedExampleScene);
  ASSERT_EQ(symlink("made.r16", (dir / "map.r16").c_str()), 0);
  ASSERT_EQ(symlink("made.stl", (dir / "mesh.stl").c_str()), 0);
  RunResult run = Run({"--size", "9x9", "map.r16"});
  EXPECT_EQ(run.exit_code, 0) << Report(run);
  EXPECT_EQ(Bytes("made.r16").size(), 2u * 9 * 9);
  run = RunTool("kolmexport", {"in.asc", "mesh.stl", "stl"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << Report(run);
  EXPECT_NE(Bytes("made.stl").find("facet normal"), std::string::npos);
  for (const char* name : {"map.r16", "mesh.stl"}) {
    struct stat info;
    ASSERT_EQ(lstat((dir / name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
  }
}

// A replaced file keeps its mode; a new one gets the umask's.
TEST_F(KolmworldFaults, AReplacedMapKeepsItsMode) {
  WriteFileBytes(dir / "m.png", kOldContent);
  ASSERT_EQ(chmod((dir / "m.png").c_str(), 0640), 0);
  RunResult run = Run({"--size", "9x9", "m.png"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 0) << Report(run);
  struct stat info;
  ASSERT_EQ(stat((dir / "m.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  run = Run({"--size", "9x9", "n.png"});
  ASSERT_EQ(stat((dir / "n.png").c_str(), &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

TEST_F(KolmworldFaults, AnAmbiguousOptionIsNamedSo) {
  RunResult run = Run({"--t", "3", "a.png"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Ambiguous option --t!\r\n");
  run = Run({"--bogus", "a.png"});
  EXPECT_EQ(run.console, "Unknown option --bogus!\r\n");
  run = Run({"--thr=2", "--size", "9x9", "a.png"});
  EXPECT_EQ(run.exit_code, 0) << run.console;
  // --erode and --erodibility, --thermal and --threads share their
  // beginnings; a longer one, or the whole name, is the option.
  for (const char* word : {"--er", "--erod", "--th", "--e"}) {
    run = Run({"--size", "9x9", word, "b.png"});
    EXPECT_EQ(run.exit_code, 1) << word;
    EXPECT_EQ(run.console, std::string("Ambiguous option ") + word + "!\r\n");
  }
  EXPECT_FALSE(PathExists(dir / "b.png"));
  run = Run({"--erode", "--erodi", "0.0002", "--mo", "landscape", "--the=30", "--size", "9x9", "b.png"});
  EXPECT_EQ(run.exit_code, 0) << run.console;
  run = RunTool("kolmerode", {"--ero", "0.5", "a.png", "c.png"}, dir.path());
  EXPECT_EQ(run.console, "Ambiguous option --ero!\r\n");
  run = RunTool("kolmerode", {"--mo", "droplets", "--eros", "0.5", "--dr", "0", "a.png", "c.png"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.console;
  run = RunTool("kolmerode", {"--erod", "0.0002", "--so", "0.2", "a.png", "d.png"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.console;
}

// In a narrow terminal the bar is one line that fits: each drawing begins
// with a carriage return and leaves the last column free, also after the
// terminal is made narrower still. The output is a FIFO read slowly, so
// that the work outlasts the bar's delay however fast the machine.
TEST_F(KolmworldFaults, TheBarFitsANarrowTerminal) {
  setenv("TERM", "xterm", 1);
  ASSERT_EQ(mkfifo((dir / "slow.r16").c_str(), 0644), 0);
  SlowFifoReader reader(dir / "slow.r16", std::chrono::milliseconds(25));
  PtyRun run("kolmworld", {"--size", "2049x2049", "slow.r16"}, dir.path(), 40);
  ASSERT_TRUE(run.WaitFor("[y/n] ")) << run.output();
  ASSERT_TRUE(run.WaitForKeyRead());
  run.Type("y");
  ASSERT_TRUE(run.WaitFor("% ")) << run.output();
  run.Resize(30);
  EXPECT_EQ(run.Wait(), 0) << run.output();
  reader.Bytes();
  const std::string& output = run.output();
  const size_t first = output.find("\r[");
  ASSERT_NE(first, std::string::npos) << output;
  size_t narrowest = 1000;
  for (size_t at = first; at != std::string::npos;) {
    const size_t next = output.find('\r', at + 1);
    const std::string drawing = output.substr(at + 1, (next == std::string::npos ? output.size() : next) - at - 1);
    const size_t erase = drawing.find("\x1b[K");
    if (erase != std::string::npos && drawing[0] == '[') {
      EXPECT_LT(erase, 40u) << drawing;
      narrowest = std::min(narrowest, erase);
    }
    at = next;
  }
  EXPECT_LT(narrowest, 30u) << output;
  EXPECT_NE(output.find("Landscape Upper Limit"), std::string::npos) << output;
}

}  // namespace
