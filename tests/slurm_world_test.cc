// scripts/slurm-world.sh on a real one-node Slurm that the test starts:
// munged, slurmctld and slurmd in the foreground, every file in a scratch
// folder, on 127.0.0.1 only. A 4 x 4-tile world is cancelled mid-way and
// submitted again, and what it ends with is the world made whole by the
// tools themselves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/mesh_files.h"
#include "tests/reset_signals.h"
#include "tests/tool_runner.h"

namespace {

const std::string kSource = KOLM_SOURCE_DIR;
const std::string kScript = kSource + "/scripts/slurm-world.sh";
const std::string kTestsDir = KOLM_TESTS_DIR;
using Clock = std::chrono::steady_clock;

struct Shell {
  int code;
  std::string output;  // standard output and error
};

Shell RunShell(const std::string& command) {
  Shell result{-1, ""};
  FILE* pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A port of 127.0.0.1 that nothing listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  std::string host = name;
  return host.substr(0, host.find('.'));
}

// The processes whose parent is this one (the daemons, and what they
// left behind, which comes to this process as their subreaper).
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("PPid:")) {
        if (std::atoi(line.c_str() + 5) == getpid()) children.push_back(std::stoi(name));
        break;
      }
  }
  return children;
}

class Cluster {
 public:
  explicit Cluster(const std::string& dir) : dir_(dir) {
    // Job steps that slurmd leaves when it stops come back to this process,
    // to be ended with the daemons.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::filesystem::create_directories(dir_ + "/munge");
    for (const char* sub : {"/spool", "/state", "/log"}) std::filesystem::create_directories(dir_ + sub);
    // munged takes a socket only where every folder above it lets all in.
    chmod(std::filesystem::path(dir_).parent_path().c_str(), 0755);
    chmod(dir_.c_str(), 0755);
    chmod((dir_ + "/munge").c_str(), 0755);
    std::string key(1024, '\0');
    std::ifstream("/dev/urandom", std::ios::binary).read(key.data(), 1024);
    WriteFileBytes(dir_ + "/munge/munge.key", key);
    chmod((dir_ + "/munge/munge.key").c_str(), 0400);
    const std::string host = HostName(), user = Capture("id -un");
    const long cpus = std::min(4L, sysconf(_SC_NPROCESSORS_ONLN));
    const std::string conf =
        "ClusterName=kolmtest\n"
        "SlurmctldHost=" + host + "(127.0.0.1)\n"
        "SlurmctldPort=" + std::to_string(FreePort()) + "\n"
        "SlurmdPort=" + std::to_string(FreePort()) + "\n"
        "SlurmUser=" + user.substr(0, user.find('\n')) + "\n"
        "SlurmdUser=" + user.substr(0, user.find('\n')) + "\n"
        "AuthType=auth/munge\nCredType=cred/munge\n"
        "AuthInfo=socket=" + dir_ + "/munge/munge.socket\n"
        "StateSaveLocation=" + dir_ + "/state\n"
        "SlurmdSpoolDir=" + dir_ + "/spool\n"
        "SlurmctldPidFile=" + dir_ + "/slurmctld.pid\n"
        "SlurmdPidFile=" + dir_ + "/slurmd.pid\n"
        "SlurmctldLogFile=" + dir_ + "/log/slurmctld.log\n"
        "SlurmdLogFile=" + dir_ + "/log/slurmd.log\n"
        "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
        "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
        "MpiDefault=none\nSelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
        "SchedulerParameters=sched_interval=1\n"
        "DependencyParameters=kill_invalid_depend\n"
        "CommunicationParameters=NoCtldInAddrAny,NoInAddrAny\n"
        "ReturnToService=2\n"
        "NodeName=" + host + " NodeAddr=127.0.0.1 CPUs=" + std::to_string(cpus) + " State=UNKNOWN\n"
        "PartitionName=kolm Nodes=" + host + " Default=YES MaxTime=INFINITE State=UP\n";
    WriteFileBytes(dir_ + "/slurm.conf", conf);
    setenv("SLURM_CONF", (dir_ + "/slurm.conf").c_str(), 1);
    const std::string munge = dir_ + "/munge/";
    Start("munged", {"/usr/sbin/munged", "-F", "--socket=" + munge + "munge.socket", "--key-file=" + munge + "munge.key",
                     "--pid-file=" + munge + "munged.pid", "--seed-file=" + munge + "seed",
                     "--log-file=" + dir_ + "/log/munged.log"});
    for (int i = 0; i < 100 && !PathExists(munge + "munge.socket"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Start("slurmctld", {"/usr/sbin/slurmctld", "-D", "-f", dir_ + "/slurm.conf"});
    Start("slurmd", {"/usr/sbin/slurmd", "-D", "-f", dir_ + "/slurm.conf", "-N", host});
  }

  ~Cluster() {
    RunShell("scancel --quiet --full $(squeue -h -o %A 2>/dev/null)");
    WaitForNoJobs(std::chrono::seconds(20));
    for (auto at = daemons_.rbegin(); at != daemons_.rend(); ++at)
      if (at->pid > 0) Stop(at->pid);
    // Whatever the daemons left (a job step, a task) ends with them.
    for (int round = 0; round < 50; ++round) {
      const std::vector<pid_t> left = Children();
      if (left.empty()) break;
      for (pid_t pid : left) kill(pid, SIGKILL);
      for (pid_t pid : left) waitpid(pid, nullptr, 0);
    }
    unsetenv("SLURM_CONF");
  }
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  // The node idle within a bound, or why not.
  testing::AssertionResult Ready() {
    const auto end = Clock::now() + std::chrono::seconds(60);
    std::string state;
    while (Clock::now() < end) {
      for (Daemon& daemon : daemons_)
        if (daemon.pid > 0 && waitpid(daemon.pid, nullptr, WNOHANG) == daemon.pid) {
          daemon.pid = -1;
          return testing::AssertionFailure() << daemon.name << " ended at its start\n" << Logs();
        }
      state = RunShell("sinfo -h -o %t").output;
      if (state == "idle\n") return testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return testing::AssertionFailure() << "the node is not idle after 60 s: sinfo says " << state << "\n" << Logs();
  }

  // True when no job is pending or running within the bound.
  bool WaitForNoJobs(std::chrono::seconds bound) {
    const auto end = Clock::now() + bound;
    while (Clock::now() < end) {
      const Shell jobs = RunShell("squeue -h -t PD,R,CF,CG,S -o %i");
      if (jobs.code != 0) return false;
      if (jobs.output.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  std::string Logs() const {
    std::string logs;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/log")) {
      const std::string text = ReadFileBytes(entry.path());
      logs += "== " + entry.path().filename().string() + "\n" + text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }
    for (const char* daemon : {"munged", "slurmctld", "slurmd"}) {
      const std::string text = ReadFileBytes(dir_ + "/log/" + daemon + ".out");
      if (!text.empty()) logs += "== " + std::string(daemon) + " console\n" + text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    }
    return logs;
  }

 private:
  void Start(const std::string& name, const std::vector<std::string>& args) {
    const std::string out = dir_ + "/log/" + name + ".out";
    const pid_t pid = fork();
    if (pid == 0) {
      // A test killed by its timeout takes its daemons with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      ResetSignals();
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      freopen("/dev/null", "r", stdin);
      freopen(out.c_str(), "w", stdout);
      dup2(fileno(stdout), 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pid > 0) daemons_.push_back({name, pid});
  }

  static void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      const pid_t ended = waitpid(pid, nullptr, WNOHANG);
      if (ended == pid || ended < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  struct Daemon {
    std::string name;
    pid_t pid;  // -1 once it has ended and been waited for
  };
  std::string dir_;
  std::vector<Daemon> daemons_;
};

// Every sample of a map, as GDAL reads it.
std::vector<float> Samples(const std::string& path, int& width, int& height) {
  GDALAllRegister();
  GDALDataset* map = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
  if (map == nullptr) return {};
  width = map->GetRasterXSize(), height = map->GetRasterYSize();
  std::vector<float> samples(size_t(width) * height);
  if (map->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, width, height, samples.data(), width, height, GDT_Float32, 0, 0) !=
      CE_None)
    samples.clear();
  GDALClose(map);
  return samples;
}

ino_t Inode(const std::string& path) {
  struct stat status{};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::string TileName(int c, int r) { return "tile_" + std::to_string(c) + "_" + std::to_string(r); }

constexpr int kTiles = 4, kTile = 64, kSide = kTiles * kTile + 1;
const std::string kSize = std::to_string(kSide) + "x" + std::to_string(kSide);

// The scripts' options for the world in the folder world.
std::string WorldOptions(const std::string& world) {
  const std::string bin = std::filesystem::path(ToolPath("kolmworld")).parent_path();
  return "--size " + kSize + " --tile-size " + std::to_string(kTile) + " --seed 5 --erode --mesh-format stlb --bin '" +
         bin + "' '" + world + "' -- --thermal 35";
}

// The tiles' heights that are there, by their inodes.
std::map<std::string, ino_t> TilesDone(const std::string& world) {
  std::map<std::string, ino_t> done;
  for (int r = 0; r < kTiles; ++r)
    for (int c = 0; c < kTiles; ++c)
      if (const ino_t inode = Inode(world + "/tiles/" + TileName(c, r) + ".tif")) done[TileName(c, r)] = inode;
  return done;
}

// Waits up to two minutes for at least n tiles.
bool WaitForTiles(const std::string& world, size_t n) {
  for (const auto end = Clock::now() + std::chrono::seconds(120); Clock::now() < end;) {
    if (TilesDone(world).size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The world of the scripts' options, made at once by the tools in alone,
// against what the stages left in world.
void ExpectTheWholeWorld(const std::string& world, const std::string& alone) {
  // The world made at once by the tools.
  std::filesystem::create_directories(alone);
  ASSERT_EQ(RunTool("kolmworld", {"--size", kSize, "--seed", "5", "--erode", "--thermal", "35", "whole.tif"}, alone)
                .exit_code,
            0);
  ASSERT_EQ(RunTool("kolmexport", {"whole.tif", "meshes", "stlb", "--tile-size", std::to_string(kTile), "--tiles",
                                   "0..3,0..3", "--max-error", "1"},
                    alone)
                .exit_code,
            0);
  ASSERT_EQ(RunTool("kolmweb", {"whole.tif", "web"}, alone).exit_code, 0);

  // The mosaic, through GDAL, is the whole map sample for sample.
  int width = 0, height = 0, mosaic_width = 0, mosaic_height = 0;
  const std::vector<float> expected = Samples(alone + "/whole.tif", width, height);
  const std::vector<float> mosaic = Samples(world + "/mosaic.vrt", mosaic_width, mosaic_height);
  ASSERT_EQ(expected.size(), size_t(kSide) * kSide);
  EXPECT_EQ(mosaic_width, kSide);
  EXPECT_EQ(mosaic_height, kSide);
  ASSERT_EQ(mosaic.size(), expected.size());
  EXPECT_EQ(std::memcmp(mosaic.data(), expected.data(), expected.size() * sizeof(float)), 0);
  EXPECT_EQ(ReadFileBytes(world + "/whole.tif"), ReadFileBytes(alone + "/whole.tif"));

  // Each tile's mesh is the one kolmexport makes of the whole map's tile,
  // and shares its edges with its neighbours vertex for vertex.
  Mesh meshes[kTiles][kTiles];
  for (int r = 0; r < kTiles; ++r)
    for (int c = 0; c < kTiles; ++c) {
      const std::string name = "/meshes/" + TileName(c, r) + ".stl", bytes = ReadFileBytes(world + name);
      EXPECT_EQ(bytes, ReadFileBytes(alone + name)) << name;
      meshes[r][c] = ReadBinaryStl(bytes);
      ASSERT_FALSE(meshes[r][c].points.empty()) << name;
    }
  const float cell = 10;
  for (int r = 0; r < kTiles; ++r)
    for (int c = 0; c < kTiles; ++c) {
      if (c + 1 < kTiles) {
        const float x = cell * kTile * (c + 1);
        const std::vector<Point> west = PointsWhere(meshes[r][c], &Point::x, x);
        EXPECT_GE(west.size(), 2u) << TileName(c, r);
        EXPECT_TRUE(west == PointsWhere(meshes[r][c + 1], &Point::x, x)) << TileName(c, r) << " and east";
      }
      if (r + 1 < kTiles) {
        const float y = cell * (kSide - 1 - kTile * (r + 1));
        const std::vector<Point> north = PointsWhere(meshes[r][c], &Point::y, y);
        EXPECT_GE(north.size(), 2u) << TileName(c, r);
        EXPECT_TRUE(north == PointsWhere(meshes[r + 1][c], &Point::y, y)) << TileName(c, r) << " and south";
      }
    }

  // The web pyramid is the one of the whole map, file for file; its
  // layer.json and tileset.json parse, and HERE's decoder takes every tile.
  const std::map<std::string, std::string> web = FolderFiles(world + "/web"), web_alone = FolderFiles(alone + "/web");
  EXPECT_EQ(web.size(), web_alone.size());
  for (const auto& [name, bytes] : web_alone) {
    const auto at = web.find(name);
    EXPECT_TRUE(at != web.end() && at->second == bytes) << name;
  }
  for (const char* json : {"terrain/layer.json", "tiles/tileset.json", "dem/tiles.json"}) {
    const Shell parsed = RunShell("python3 -c 'import json, sys; json.load(open(sys.argv[1]))' '" + world + "/web/" +
                                  json + "'");
    EXPECT_EQ(parsed.code, 0) << json << ": " << parsed.output;
  }
  ASSERT_TRUE(Installed(kTestsDir + "/node_modules/@here/quantized-mesh-decoder/package.json"));
  const Shell decoded = RunShell("node '" + kTestsDir + "/quantized_mesh_decode.js' '" + world + "/web/terrain'");
  EXPECT_EQ(decoded.code, 0);
  EXPECT_EQ(decoded.output.find("failed"), std::string::npos) << decoded.output;
  EXPECT_NE(decoded.output.find(" vertices "), std::string::npos) << decoded.output;
}

TEST(SlurmWorld, ACancelledWorldResumedIsTheWholeWorld) {
  for (const char* program : {"/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd", "/usr/bin/sbatch",
                              "/usr/bin/gdalbuildvrt", "/usr/bin/gdal_translate"})
    ASSERT_TRUE(Installed(program));
  ScratchDir scratch;
  Cluster cluster(scratch / "slurm");
  ASSERT_TRUE(cluster.Ready());
  const std::string world = scratch / "world";
  const std::string submit = "'" + kScript + "' --max-tasks 2 " + WorldOptions(world);

  // The first submission, cancelled once two tiles are done.
  Shell run = RunShell(submit);
  ASSERT_EQ(run.code, 0) << run.output;
  ASSERT_NE(run.output.find("whole "), std::string::npos) << run.output;
  ASSERT_TRUE(WaitForTiles(world, 2)) << "no two tiles within 120 s\n" << run.output << cluster.Logs();
  EXPECT_EQ(RunShell("scancel $(squeue -h -o %A 2>/dev/null)").code, 0);
  ASSERT_TRUE(cluster.WaitForNoJobs(std::chrono::seconds(60))) << "the cancelled jobs still run after 60 s";
  const std::map<std::string, ino_t> before = TilesDone(world);
  ASSERT_LT(before.size(), size_t(kTiles * kTiles)) << "every tile was done before the cancel";
  ASSERT_FALSE(PathExists(world + "/mosaic.vrt"));
  const ino_t whole = Inode(world + "/whole.tif");
  ASSERT_NE(whole, 0u);
  // What a task killed with its node leaves: a part of its outputs.
  std::filesystem::create_directories(world + "/.work/tile_3_3.Xq2mZs");
  WriteFileBytes(world + "/.work/tile_3_3.Xq2mZs/tile_3_3.tif", "II*\0");

  // The same command again finishes it.
  run = RunShell(submit);
  ASSERT_EQ(run.code, 0) << run.output;
  ASSERT_TRUE(cluster.WaitForNoJobs(std::chrono::seconds(180))) << "the world is not done after 180 s";
  ASSERT_TRUE(PathExists(world + "/web/terrain/layer.json")) << RunShell("tail -n 5 '" + world + "'/logs/*").output;
  EXPECT_EQ(FilesIn(world + "/.work"), std::set<std::string>{});
  // The tiles done before were not made again, nor the whole map.
  EXPECT_EQ(Inode(world + "/whole.tif"), whole);
  for (const auto& [name, inode] : before) EXPECT_EQ(Inode(world + "/tiles/" + name + ".tif"), inode) << name;

  ExpectTheWholeWorld(world, scratch / "alone");
}

// The same stages with GNU parallel, stopped by Ctrl-C mid-way, as a
// terminal sends it to the whole foreground job, and run again.
TEST(ParallelWorld, AnInterruptedWorldRunAgainIsTheWholeWorld) {
  ASSERT_TRUE(Installed("/usr/bin/parallel"));
  ScratchDir scratch;
  const std::string world = scratch / "world";
  const std::string command = "'" + kSource + "/scripts/parallel-world.sh' --jobs 1 " + WorldOptions(world);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    ResetSignals();
    freopen("/dev/null", "r", stdin);
    freopen((scratch / "first.out").c_str(), "w", stdout);
    dup2(fileno(stdout), 2);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(job, 0);
  setpgid(job, job);
  const bool started = WaitForTiles(world, 2);
  kill(-job, SIGINT);
  int status = 0;
  pid_t ended = 0;
  for (const auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end && ended != job;) {
    ended = waitpid(job, &status, WNOHANG);
    if (ended != job) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ended != job) {
    kill(-job, SIGKILL);
    waitpid(job, &status, 0);
  }
  ASSERT_TRUE(started) << "no two tiles within 120 s\n" << ReadFileBytes(scratch / "first.out");
  ASSERT_EQ(ended, job) << "Ctrl-C did not end parallel-world.sh within 30 s";
  EXPECT_NE(status, 0);
  const std::map<std::string, ino_t> before = TilesDone(world);
  ASSERT_LT(before.size(), size_t(kTiles * kTiles)) << "every tile was done before the Ctrl-C";
  ASSERT_FALSE(PathExists(world + "/mosaic.vrt"));

  const Shell run = RunShell(command);
  ASSERT_EQ(run.code, 0) << run.output;
  const std::map<std::string, ino_t> before_second = TilesDone(world);
  EXPECT_EQ(FilesIn(world + "/.work"), std::set<std::string>{});
  for (const auto& [name, inode] : before) EXPECT_EQ(Inode(world + "/tiles/" + name + ".tif"), inode) << name;
  ExpectTheWholeWorld(world, scratch / "alone");

  // Another seed into the same folder would mix two worlds.
  std::string other = command;
  other.replace(other.find("--seed 5"), 8, "--seed 6");
  const Shell refused = RunShell(other);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.output.find("holds the world of other options"), std::string::npos) << refused.output;
  EXPECT_EQ(TilesDone(world), before_second);
}

}  // namespace
