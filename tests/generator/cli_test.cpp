// Runs the plessard program in scratch directories and checks what it
// prints, writes and returns.
#include "file_size_limit.h"
#include "slot_sounds.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// In a forked child: runs plessard in `dir`.
[[noreturn]] void exec_plessard(const temp_dir& dir, const std::vector<std::string>& args)
{
    // The directory change comes before exec so that plessard's relative paths, its tone files and
    // the pcm directory it writes, resolve inside the scratch directory. A failure exits with 127,
    // the same status as a failed exec, which no test expects.
    if (chdir(dir.path().c_str()) != 0) {
        _exit(127);
    }
    // As a shell starts it, whatever the test runner ignores.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        // Signals that the parent ignores stay ignored across execv, so they are put back to their
        // defaults here. Without this, a run stopped in stop_while_writing, or one writing to a
        // closed pipe in AClosedOutputCostsNoBank, would not end the way a run started from a
        // shell does.
        std::signal(signal_number, SIG_DFL);
    }
    // A run that hangs is ended and shows as a failed one.
    alarm(120);
    // argv[0] is the program's own path. The const_casts only satisfy execv's signature, and every
    // string stays alive in args until the exec.
    std::vector<char*> argv{const_cast<char*>(PLESSARD_PATH)};
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(PLESSARD_PATH, argv.data());
    // execv returns only on failure. _exit is used so the forked copy of the test runner does not
    // run its exit handlers or flush stdio buffers inherited from the parent.
    _exit(127);
}

// Writes past file_size_limit bytes fail, as on a full disk; 0 for none.
run_result run_plessard(const temp_dir& dir, const std::vector<std::string>& args,
                        rlim_t file_size_limit = 0)
{
    // Output is captured in files rather than pipes, so a child that prints a lot cannot block on
    // a full pipe while the parent sits in waitpid. The files sit in the scratch root, not in pcm,
    // so the entry counts taken there are unaffected.
    const std::string out_path = dir.file(".stdout");
    const std::string err_path = dir.file(".stderr");
    const pid_t child = fork();
    if (child == 0) {
        // The files are opened and duplicated onto descriptors 1 and 2 in the child only, so the
        // test runner's own output stays where it was.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // The limit is set in the child after the redirection, so plessard inherits it through
        // exec while the test process keeps writing freely. If it cannot be set, the child exits
        // with 127.
        if (file_size_limit != 0 && !limit_file_size(file_size_limit)) {
            _exit(127);
        }
        exec_plessard(dir, args);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    run_result result;
    // WEXITSTATUS means something only when WIFEXITED holds. A run ended by a signal, the
    // 120-second alarm included, maps to -1, which no test accepts as 0 or 1.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    // Removing the capture files leaves the scratch directory as the run left it, for later checks
    // and for later runs in the same directory.
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
}

// For a forked child: the file system refuses unnamed files (O_TMPFILE)
// to it and to the program it runs, as file systems without them do.
bool refuse_unnamed_files()
{
#if defined(__x86_64__)
    // seccomp_data.arch names the calling convention of each system call, and system call numbers
    // differ between conventions. The filter therefore checks arch before it trusts nr.
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    // On other machines arch is 0, and the return below fails before any prctl call.
    // start_plessard then ends the child with status 126.
    constexpr std::uint32_t arch = 0;
#endif
    // openat's flags: the low half of its third argument (little-endian).
    const std::uint32_t flags = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
    // The filter runs in order. If arch differs, it falls through to allow. If the call is not
    // openat, it jumps four instructions ahead to the final allow. Otherwise it masks the flags
    // with O_TMPFILE and compares the result with the whole of O_TMPFILE, so only opens carrying
    // every bit of it fail, with EOPNOTSUPP. Other calls, open among them where it exists, pass.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_TMPFILE),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_TMPFILE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The length is the instruction count, ten here, which fits the unsigned short the structure
    // holds.
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // An unprivileged process may install a filter only after PR_SET_NO_NEW_PRIVS. The filter then
    // stays in force across execv, so plessard runs under it. Because of the && order, nothing is
    // installed on an unknown arch.
    return arch != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// plessard running in `dir`, its standard output a pipe read at `out`.
struct running_plessard {
    // pid is -1 when the pipe could not be made. Both fields are then -1.
    pid_t pid;
    int out;
};

running_plessard start_plessard(const temp_dir& dir, const std::vector<std::string>& args,
                                bool unnamed_files_refused = false)
{
    // A pipe, unlike run_plessard's files, lets the test read the first printed line while the
    // program is still running, and then stop it.
    int out[2];
    if (pipe(out) != 0) {
        return {-1, -1};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        // The child drops the read end, so once the parent closes its own read end no reader is
        // left. That is what AClosedOutputCostsNoBank relies on. Standard error is not redirected
        // and goes to the test's own stderr.
        close(out[0]);
        // The filter goes in after fork and before exec, so it reaches only plessard. Status 126
        // tells a failed setup apart from a failed exec (127).
        if (unnamed_files_refused && !refuse_unnamed_files()) {
            _exit(126);
        }
        exec_plessard(dir, args);
    }
    // The parent closes the write end. Otherwise read in first_line would never see end-of-file
    // once the child exits.
    close(out[1]);
    return {child, out[0]};
}

// Reading one byte at a time consumes nothing past the newline. On end-of-file or an error, the
// partial line read so far is returned, possibly empty.
std::string first_line(const running_plessard& run)
{
    std::string line;
    char c;
    while (read(run.out, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

// The wait status of the ended run.
int wait_for(const running_plessard& run)
{
    // The read end is closed first. A program still writing then gets EPIPE or SIGPIPE instead of
    // blocking on a full pipe, so waitpid can return. The raw status is returned for the WIFEXITED
    // and WIFSIGNALED checks.
    close(run.out);
    int status = 0;
    waitpid(run.pid, &status, 0);
    return status;
}

// Counts the top-level entries whose names start with ".". directory_iterator throws if the
// directory does not exist, so the pcm directory must already be there.
std::size_t hidden_entries(const std::string& directory)
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        count += entry.path().filename().string().starts_with(".") ? 1 : 0;
    }
    return count;
}

// The expected standard output for one bank is one line per slot, 0 to 127. For example, base
// "pcm/a.b" gives "pcm/a.b.0.pcm" up to "pcm/a.b.127.pcm".
std::string names(const std::string& base)
{
    std::string list;
    for (int s = 0; s < 128; ++s) {
        list += base + "." + std::to_string(s) + ".pcm\n";
    }
    return list;
}

// A run with no tone file prints these 128 identical lines before the file names, as the tests
// that compare r.out expect.
std::string default_log()
{
    std::string log;
    for (int s = 0; s < 128; ++s) {
        log += "sin wave: 2.5, 2.5, 1, 16384\n";
    }
    return log;
}

std::string sample_file(const temp_dir& dir, const std::string& base, int slot)
{
    return read_file(dir.file(base + "." + std::to_string(slot) + ".pcm"));
}

// Reads the n-th 16-bit sample as little-endian. The unsigned char casts stop the low byte from
// sign-extending: bytes 0xFF, 0x3F give 0x3FFF = 16383. n must be below size / 2.
std::int16_t sample(const std::string& bytes, std::size_t n)
{
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * n]) |
                                     static_cast<unsigned char>(bytes[2 * n + 1]) << 8);
}

// An empty string also counts as silent, so a zero-byte sample file passes this check too.
bool silent(const std::string& bytes)
{
    return bytes.find_first_not_of('\0') == std::string::npos;
}

// Counts the top-level entries of every kind, hidden ones and directories included. It does not
// descend into subdirectories.
std::size_t entries_in(const std::string& directory)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++count;
    }
    return count;
}

// The exact text that -h and -H print to standard error, and that begins --help's standard output.
const std::string usage = "usage: plessard [-basefq freq] -onchi / <.tgw>\n";
// A small valid tone description with two lines, used as an ordinary input that produces sound.
const std::string organ = "sin wave: 1, 1, 1, 12000\nmiddle notches: 1, 1, 2, 2000\n";

} // namespace

// 441000 bytes is 220500 16-bit samples, that is 5 s at 44100 Hz, or 88200 bytes per second. The
// default description's spans, 2.5 and 2.5, account for those 5 s.
TEST(PlessardCli, NoArgumentsWritesTheDefaultBank)
{
    temp_dir dir;
    const run_result r = run_plessard(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, default_log() + names("pcm/test"));
    EXPECT_EQ(r.err, "");
    for (int s = 0; s < 128; ++s) {
        EXPECT_EQ(std::filesystem::file_size(dir.file("pcm/test." + std::to_string(s) + ".pcm")),
                  441000u);
    }
    EXPECT_EQ(sample(sample_file(dir, "pcm/test", 0), 25), 16383);
}

// -h counts as help only in first place. After "-16" it is taken as an input name and reported.
// Option case is ignored, and --VERSION answers before the -h that follows it. No run here creates
// pcm.
TEST(PlessardCli, HelpOnlyAsFirstArgument)
{
    temp_dir dir;
    for (const std::string help : {"-h", "-H"}) {
        const run_result r = run_plessard(dir, {help, "organ.tgw"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage);
    }
    const run_result help = run_plessard(dir, {"--help", "organ.tgw"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with(usage)) << help.out;
    EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '\n'), 8) << help.out;
    for (const std::string option : {"-basefq freq", "-16", "-scale FILE", "-onchi", "-h", "--help", "--version"}) {
        EXPECT_NE(help.out.find("\n  " + option + " "), std::string::npos) << option;
    }
    const run_result version = run_plessard(dir, {"--VERSION", "-h"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out + version.err, "plessard " PLESSARD_VERSION "\n");
    const run_result late = run_plessard(dir, {"-16", "-h"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.err, "-h: unrecognized file name.\n");
    EXPECT_FALSE(file_exists(dir.file("pcm")));
}

TEST(PlessardCli, BaseFrequencyWithoutValueFailsSilently)
{
    temp_dir dir;
    // -basefq as the last argument has no value to read, so the run fails before writing anything.
    const run_result r = run_plessard(dir, {"-16", "-basefq"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(file_exists(dir.file("pcm")));
}

// Slot 0 at 880 Hz serves as a reference. With 12 divisions, slot 24 is two octaves up (220 × 4).
// With -16, slot 16 is one octave above the default 440 Hz. With -onchi, each slot is an octave,
// so slot 1 is 880 Hz.
TEST(PlessardCli, TuningOptionsShapeTheDefaultBank)
{
    temp_dir reference;
    ASSERT_EQ(run_plessard(reference, {"-basefq", "880"}).status, 0);
    const std::string at_880 = sample_file(reference, "pcm/test", 0);

    temp_dir low;
    ASSERT_EQ(run_plessard(low, {"-BASEFQ", "220"}).status, 0);
    EXPECT_EQ(sample_file(low, "pcm/test", 24), at_880);

    temp_dir sixteen;
    const run_result r = run_plessard(sixteen, {"-16"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, default_log() + names("pcm/test"));
    EXPECT_EQ(sample_file(sixteen, "pcm/test", 16), at_880);

    temp_dir octaves;
    // organ.tgw is not present in this directory, yet the run succeeds: after -onchi the name is
    // not read as a tone file.
    ASSERT_EQ(run_plessard(octaves, {"-16", "-OnChi", "organ.tgw"}).status, 0);
    EXPECT_EQ(sample_file(octaves, "pcm/test", 1), at_880);
    EXPECT_FALSE(file_exists(octaves.file("pcm/organ.0.pcm")));
}

TEST(PlessardCli, BaseFrequencyIsReadLikeStrtod)
{
    temp_dir zero;
    // "abc" reads as 0 Hz, as strtod reads it, which makes every slot silent.
    ASSERT_EQ(run_plessard(zero, {"-basefq", "abc"}).status, 0);
    EXPECT_TRUE(silent(sample_file(zero, "pcm/test", 5)));

    temp_dir negative;
    ASSERT_EQ(run_plessard(negative, {"-basefq", "-16"}).status, 0);
    const std::string bytes = sample_file(negative, "pcm/test", 12);
    // Slot 12 (12 divisions kept) sounds at -32 Hz: a quarter period in, -A.
    EXPECT_EQ(sample(bytes, 44100 / 128), -16383);

    // Values that are not finite, or that overflow, still give full-sized files, but the checked
    // slot is silent.
    for (const std::string value : {"nan", "inf", "-inf", "1e400"}) {
        temp_dir dir;
        const run_result r = run_plessard(dir, {"-basefq", value});
        EXPECT_EQ(r.status, 0) << value;
        EXPECT_EQ(std::filesystem::file_size(dir.file("pcm/test.127.pcm")), 441000u);
        EXPECT_TRUE(silent(sample_file(dir, "pcm/test", 3))) << value;
    }
}

// The output stem drops the directory and only the last extension: "sub.d/organ.tgw" gives
// pcm/organ and "a.b.tgw" gives pcm/a.b. The extension is matched regardless of case. Unrecognized
// names are reported and skipped without ending the run.
TEST(PlessardCli, ToneFilesAreWrittenUnderTheirNames)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.file("sub.d"));
    dir.write("sub.d/organ.tgw", organ);
    dir.write("ORGAN.TGW", organ);
    dir.write("a.b.tgw", organ);
    const run_result r =
        run_plessard(dir, {"sub.d/organ.tgw", "-16", "notes.txt", "ORGAN.TGW", "a.b.tgw"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, names("pcm/organ") + names("pcm/ORGAN") + names("pcm/a.b"));
    EXPECT_EQ(r.err, "-16: unrecognized file name.\nnotes.txt: unrecognized file name.\n");
    // 176400 bytes is 2 s, the spans 1 + 1 of organ's lines.
    EXPECT_EQ(std::filesystem::file_size(dir.file("pcm/organ.0.pcm")), 88200u * 2);
    // Built with 12 divisions: "-16" came after the file.
    EXPECT_EQ(sample_file(dir, "pcm/organ", 7), sample_file(dir, "pcm/ORGAN", 7));
}

TEST(PlessardCli, UnrecognizedOnlyCreatesNoDirectory)
{
    temp_dir dir;
    const run_result r = run_plessard(dir, {"notes.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "notes.txt: unrecognized file name.\n");
    EXPECT_FALSE(file_exists(dir.file("pcm")));
}

// The missing first file ends the run before organ.tgw is read and before pcm is created.
TEST(PlessardCli, MissingToneFileEndsTheRunSilently)
{
    temp_dir dir;
    dir.write("organ.tgw", organ);
    const run_result r = run_plessard(dir, {"missing.tgw", "organ.tgw"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(file_exists(dir.file("pcm")));
}

TEST(PlessardCli, WriteFailuresEndTheRunWithStatusOne)
{
    // A regular file named pcm blocks the directory, so the very first sample file fails.
    temp_dir blocked;
    blocked.write("pcm", "not a directory");
    const run_result r = run_plessard(blocked, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pcm/test.0.pcm: can't write file.\n");

    temp_dir partial;
    partial.write("a.tgw", organ);
    partial.write("b.tgw", organ);
    // A directory standing where slot 3 should go makes that write fail. Slots 0 to 2 stay
    // written, and b.tgw is never started.
    std::filesystem::create_directories(partial.file("pcm/a.3.pcm"));
    const run_result stopped = run_plessard(partial, {"a.tgw", "b.tgw"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.err, "pcm/a.3.pcm: can't write file.\n");
    EXPECT_TRUE(file_exists(partial.file("pcm/a.2.pcm")));
    EXPECT_FALSE(file_exists(partial.file("pcm/b.0.pcm")));
}

TEST(PlessardCli, OversizedSpansAreRefusedAfterTheBank)
{
    temp_dir dir;
    // The two spans add up to 40000 s, which is 3,528,000,000 bytes at 88200 bytes per second. The
    // names are still printed and every file is left empty.
    dir.write("long.tgw", "sin wave: 20000, 20000, 1, 100\n");
    dir.write("next.tgw", organ);
    const run_result r = run_plessard(dir, {"long.tgw", "next.tgw"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, names("pcm/long"));
    EXPECT_EQ(r.err.find("pcm/long.0.pcm: sound span too long for a sample file.\n"), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir.file("pcm/long.127.pcm")), 0u);
    EXPECT_FALSE(file_exists(dir.file("pcm/next.0.pcm")));
}

TEST(PlessardCli, BadToneFilesAreReportedWithTheirLine)
{
    temp_dir dir;
    // The second line's 1e400 is reported with its line number, and the run still exits 0. The
    // first line alone gives 2 s, which is 176400 bytes. The negative span in the other file gives
    // empty files without a message.
    dir.write("huge.tgw", "sin wave: 1, 1, 1, 1000\nsin wave: 1e400, 1, 1, 1\n");
    dir.write("negative.tgw", "sin wave: -5, 1, 1, 1000\n");
    const run_result r = run_plessard(dir, {"huge.tgw", "negative.tgw"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "huge.tgw: unreadable tone description at line 2.\n");
    EXPECT_EQ(std::filesystem::file_size(dir.file("pcm/huge.0.pcm")), 88200u * 2);
    EXPECT_EQ(std::filesystem::file_size(dir.file("pcm/negative.0.pcm")), 0u);
}

TEST(PlessardCli, DescriptionsWithoutSoundKeepTheEarlierBank)
{
    temp_dir dir;
    // Each run puts an earlier take in place, and the failing first input must leave it alone.
    // organ.tgw is never reached, so pcm ends up holding only the three earlier takes.
    std::filesystem::create_directories(dir.file("pcm"));
    dir.write("organ.tgw", organ);
    dir.write("empty.tgw", "");
    dir.write("remarks.tgw", "basefq: 440\nsquare: 1, 1, 1, 1\n");
    // Also unreadable (a field too long): only the missing sound is reported.
    dir.write("noise.tgw", "\x7F" + std::string(300, '\0') + ":\x02");
    for (const std::string name : {"empty", "remarks", "noise"}) {
        dir.write("pcm/" + name + ".0.pcm", "earlier take");
        const run_result r = run_plessard(dir, {name + ".tgw", "organ.tgw"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, name + ".tgw: no sound in the tone description.\n");
        EXPECT_TRUE(read_file(dir.file("pcm/" + name + ".0.pcm")) == "earlier take") << name;
    }
    EXPECT_EQ(entries_in(dir.file("pcm")), 3u);
}

TEST(PlessardCli, EditorEncodingsGiveTheSameBank)
{
    const std::string example = "sin wave: 1, 1, 1, 12000\nsin wave: 1, 1, 2, 4000\n";
    // The example is plain ASCII, so each character becomes two bytes with a zero either after it
    // (little-endian) or before it (big-endian), behind the matching byte-order mark.
    std::string little = "\xFF\xFE";
    std::string big = "\xFE\xFF";
    for (const char c : example) {
        little += std::string{c, '\0'};
        big += std::string{'\0', c};
    }
    temp_dir dir;
    dir.write("plain.tgw", example);
    dir.write("bom.tgw", "\xEF\xBB\xBF" + example);
    dir.write("little.tgw", little);
    dir.write("big.tgw", big);
    const run_result r = run_plessard(dir, {"plain.tgw", "bom.tgw", "little.tgw", "big.tgw"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string plain = sample_file(dir, "pcm/plain", 9);
    EXPECT_EQ(plain.size(), 88200u * 2);
    for (const std::string name : {"pcm/bom", "pcm/little", "pcm/big"}) {
        EXPECT_TRUE(sample_file(dir, name, 9) == plain) << name << " differs";
    }
}

TEST(PlessardCli, LongNamesAreRefusedAndLongDirectoriesAccepted)
{
    temp_dir dir;
    // The longest accepted name gives the output name of 247 + ".127.pcm", which is 255
    // characters. One more character is refused before anything runs.
    const std::string longest = std::string(247, 'n') + ".tgw";
    const std::string too_long = std::string(248, 'n') + ".tgw";
    dir.write(longest, organ);
    dir.write(too_long, organ);
    // The directory path is long, but only the file name counts toward the limit.
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e');
    std::filesystem::create_directories(dir.file(deep));
    dir.write(deep + "/deep.tgw", organ);

    const run_result accepted = run_plessard(dir, {longest, deep + "/deep.tgw"});
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_TRUE(file_exists(dir.file("pcm/" + std::string(247, 'n') + ".127.pcm")));
    EXPECT_TRUE(file_exists(dir.file("pcm/deep.127.pcm")));

    const run_result refused = run_plessard(dir, {too_long, "organ.tgw"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, too_long + ": file name too long.\n");
}

TEST(PlessardCli, InputsThatAreNoRegularFileCannotBeOpened)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.file("pcm"));
    dir.write("pcm/folder.0.pcm", "earlier take");
    std::filesystem::create_directory(dir.file("folder.tgw"));
    // Opening a FIFO for reading waits for a writer, so a run that tried to read it would hang
    // until the alarm and show status -1.
    ASSERT_EQ(mkfifo(dir.file("pipe.tgw").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/null", dir.file("null.tgw"));
    dir.write("organ.tgw", organ);
    for (const std::string input : {"folder.tgw", "pipe.tgw", "null.tgw"}) {
        const run_result r = run_plessard(dir, {input, "organ.tgw"});
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_EQ(r.out + r.err, "") << input;
    }
    EXPECT_TRUE(read_file(dir.file("pcm/folder.0.pcm")) == "earlier take") << "the earlier file was changed";
    EXPECT_EQ(entries_in(dir.file("pcm")), 1u);
}

TEST(PlessardCli, CutOffWriteKeepsTheEarlierFile)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.file("pcm"));
    dir.write("pcm/test.0.pcm", "earlier take");
    // The 49152-byte limit cuts off slot 0's 441000-byte write after its name is already printed.
    // The earlier take must survive, and no temporary file may remain.
    const run_result r = run_plessard(dir, {}, 49152);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, default_log() + "pcm/test.0.pcm\n");
    EXPECT_EQ(r.err, "pcm/test.0.pcm: can't write file.\n");
    EXPECT_TRUE(read_file(dir.file("pcm/test.0.pcm")) == "earlier take") << "the earlier file was changed";
    EXPECT_EQ(entries_in(dir.file("pcm")), 1u) << "a temporary file was left behind";
}

TEST(PlessardCli, BankTooLargeForTheDiskIsRefusedBeforeItStarts)
{
    // 24,347 s per slot: 2,147,405,400 bytes per file, 128 files.
    const std::uint64_t needed = 274'867'891'200;
    temp_dir dir;
    struct statvfs disk;
    ASSERT_EQ(statvfs(dir.path().c_str(), &disk), 0);
    if (static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize >= needed) {
        GTEST_SKIP() << "the disk has room for the oversized bank";
    }
    // The spans add up to 24347 s, giving the figure in `needed`. The refusal is a single line,
    // pcm exists but is empty, and organ.tgw is never processed.
    dir.write("huge.tgw", "sin wave: 12173.5, 12173.5, 1, 1000\n");
    dir.write("organ.tgw", organ);
    const run_result r = run_plessard(dir, {"huge.tgw", "organ.tgw"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string head = "pcm/huge: not enough space: " + std::to_string(needed) + " bytes needed, ";
    EXPECT_TRUE(r.err.starts_with(head) && r.err.ends_with(" bytes free.\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_EQ(entries_in(dir.file("pcm")), 0u);
}

namespace {

// Stops a run by `signal_number` while it writes its first sample file;
// the run must end by that signal and leave no hidden file.
void stop_while_writing(int signal_number, bool unnamed_files_refused)
{
    temp_dir dir;
    // 60 s per slot: each file takes a while to render.
    dir.write("slow.tgw", "sin wave: 30, 30, 1, 1000\n");
    // The name is printed once the file is under way, so reading it synchronises the kill with the
    // write.
    const running_plessard run = start_plessard(dir, {"slow.tgw"}, unnamed_files_refused);
    EXPECT_EQ(first_line(run), "pcm/slow.0.pcm");
    // Without unnamed files the file being written shows under a hidden name.
    EXPECT_EQ(hidden_entries(dir.file("pcm")), unnamed_files_refused ? 1u : 0u);
    kill(run.pid, signal_number);
    const int status = wait_for(run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(hidden_entries(dir.file("pcm")), 0u);
}

bool offers_unnamed_files(const std::string& directory)
{
    // O_TMPFILE needs write access, hence O_WRONLY. A file system without the feature makes open
    // fail, and the function returns false.
    const int file = open(directory.c_str(), O_TMPFILE | O_WRONLY, 0600);
    return file >= 0 && close(file) == 0;
}

} // namespace

TEST(PlessardCli, StoppedRunsLeaveNoTemporaryFile)
{
    // A temporary temp_dir is made only to learn where scratch directories live on this machine.
    if (!offers_unnamed_files(temp_dir().path())) {
        GTEST_SKIP() << "the file system of /tmp has no unnamed files (O_TMPFILE)";
    }
    for (const int signal_number : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        stop_while_writing(signal_number, false);
    }
}

TEST(PlessardCli, StoppedRunsWithoutUnnamedFilesRemoveTheirTemporaryFile)
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        stop_while_writing(signal_number, true);
    }
}

TEST(PlessardCli, AClosedOutputCostsNoBank)
{
    temp_dir dir;
    dir.write("organ.tgw", organ);
    const running_plessard run = start_plessard(dir, {"organ.tgw"});
    // Like `plessard organ.tgw | head -0`: the reader is gone before most names are written.
    const int status = wait_for(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(std::filesystem::file_size(dir.file("pcm/organ.127.pcm")), 88200u * 2);
    EXPECT_EQ(entries_in(dir.file("pcm")), 128u);
}

namespace {

constexpr double rate = 44100.0;

std::string example(const std::string& name)
{
    return std::string(EXAMPLES_DIR) + "/" + name;
}

// The pitches r1 ... rn of a scale as ratios; rn is the period.
using pitch_list = std::vector<double>;

// Converts cents to a ratio, 2^(c / 1200). For example, cents(1200) is 2 and cents(-50) is about
// 0.9715.
double cents(double c) { return std::pow(2.0, c / 1200); }

// Slot s of a scale: r(s mod n) × rn^(s div n), r(0) = 1.
double scale_factor(const pitch_list& pitches, int slot)
{
    const auto n = static_cast<int>(pitches.size());
    const double step = slot % n == 0 ? 1.0 : pitches[slot % n - 1];
    return step * std::pow(pitches.back(), slot / n);
}

// Every slot of the bank under `base` sounds, as its sample file shows,
// within 0.01 cent of `frequency` (slot).
void expect_slot_frequencies(const temp_dir& dir, const std::string& base,
                             const std::function<double(int)>& frequency)
{
    double worst = 0;
    for (int s = 0; s < 128; ++s) {
        const double expected = frequency(s);
        const double alias = alias_of(expected, rate);
        // The measurement needs the tone clear of 0 Hz and of half the rate.
        ASSERT_TRUE(alias > 4 && alias < rate / 2 - 4)
            << "slot " << s << " at " << expected << " Hz shows at " << alias
            << " Hz, too near 0 Hz or half the rate to be measured: choose another base frequency";
        // Each slot's sample file is measured at the bank rate and compared in cents with the
        // expected frequency. The worst deviation is kept for the recorded property.
        const double measured = measured_frequency(samples_of(sample_file(dir, base, s)), rate);
        const double off = cents_off(measured, expected, rate);
        EXPECT_LT(off, 0.01) << "slot " << s << ": " << expected << " Hz expected (alias " << alias
                             << " Hz), " << measured << " Hz measured";
        worst = std::max(worst, off);
    }
    // The property name takes the part after the first "/", so "pcm/test" is recorded as
    // worst_cents_test.
    testing::Test::RecordProperty("worst_cents_" + base.substr(base.find('/') + 1), std::to_string(worst));
}

void expect_scale_bank(const temp_dir& dir, const std::string& base, double base_frequency,
                       const pitch_list& pitches, double harmonic = 1.0)
{
    expect_slot_frequencies(dir, base, [&](int s) {
        return base_frequency * scale_factor(pitches, s) * harmonic;
    });
}

// The file names and sample files of the bank under `base` in two runs are the same.
void expect_same_bank(const temp_dir& left, const temp_dir& right, const std::string& base)
{
    for (int s = 0; s < 128; ++s) {
        // Byte-for-byte equality of every slot's sample file.
        EXPECT_TRUE(sample_file(left, base, s) == sample_file(right, base, s)) << "slot " << s << " differs";
    }
}

// Quarter-comma meantone from its tempered fifth, C to B as a chain of
// fifths from E-flat to G-sharp.
pitch_list quarter_comma_meantone()
{
    // The tempered fifth is a quarter of the cents of 5/1, about 696.58 cents. Adding 3600 keeps
    // the argument of fmod positive for negative counts: -3 gives -2089.7 + 3600 = 1510.3, and
    // 1510.3 mod 1200 = 310.3 cents.
    const double fifth = 1200 * std::log2(5.0) / 4;
    pitch_list pitches;
    for (const int fifths : {7, 2, -3, 4, -1, 6, 1, 8, 3, -2, 5}) {
        pitches.push_back(cents(std::fmod(fifths * fifth + 3600, 1200)));
    }
    // The octave closes the list, making a period of 2 after the eleven tempered steps.
    pitches.push_back(2.0);
    return pitches;
}

const pitch_list just_major{9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8, 2.0};
// Thirteen steps to a period of 3/1.
const pitch_list bohlen_pierce{27.0 / 25, 25.0 / 21, 9.0 / 7, 7.0 / 5, 75.0 / 49, 5.0 / 3, 9.0 / 5,
                               49.0 / 25, 15.0 / 7, 7.0 / 3, 63.0 / 25, 25.0 / 9, 3.0};

} // namespace

TEST(PlessardScale, CentsScaleTunesTheDefaultBank)
{
    temp_dir dir;
    const run_result r =
        run_plessard(dir, {"-basefq", "16.351597831287414", "-scale", example("meantone-quarter-comma.scl")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, default_log() + names("pcm/test"));
    EXPECT_EQ(r.err, "");
    expect_scale_bank(dir, "pcm/test", 16.351597831287414, quarter_comma_meantone());
}

TEST(PlessardScale, RatioScalesTuneTheDefaultBank)
{
    temp_dir just;
    // Options are matched regardless of case and may come in any order: -basefq after -SCALE still
    // sets the base.
    ASSERT_EQ(run_plessard(just, {"-SCALE", example("just-major.scl"), "-basefq", "27.5"}).status, 0);
    expect_scale_bank(just, "pcm/test", 27.5, just_major);

    // A period of 3/1: no octave.
    temp_dir tritave;
    ASSERT_EQ(run_plessard(tritave, {"-basefq", "21", "-Scale", example("bohlen-pierce.scl")}).status, 0);
    expect_scale_bank(tritave, "pcm/test", 21, bohlen_pierce);
}

TEST(PlessardScale, MixedScalesWithOtherPeriods)
{
    // Cents, a ratio, a whole number and negative cents, with a period in
    // cents that is no octave; blanks, text and remarks around the values,
    // CR LF, a byte-order mark and no final line end.
    temp_dir mixed;
    // The parser has to skip "!" remarks, the description line and the text after the count. It
    // reads values with a "." as cents ("-50." and "1900."), and "3" as the ratio 3/1.
    mixed.write("mixed.scl", "\xEF\xBB\xBF! mixed.scl\r\n!\r\nMixed\r\n 5 pitches\r\n!\r\n"
                             " 150.0 cents\r\n\t7/6!septimal\r\n  3\r\n-50.\r\n1900.");
    ASSERT_EQ(run_plessard(mixed, {"-basefq", "10", "-scale", "mixed.scl"}).status, 0);
    expect_scale_bank(mixed, "pcm/test", 10, {cents(150), 7.0 / 6, 3.0, cents(-50), cents(1900)});

    // Divisions of the fourth: a period of 4/3, and a single whole-number
    // pitch, each slot a period above the one before.
    temp_dir fourth;
    fourth.write("fourth.scl", "Two steps to the fourth\n2\n250.\n4/3\n");
    ASSERT_EQ(run_plessard(fourth, {"-basefq", "7.5", "-scale", "fourth.scl"}).status, 0);
    expect_scale_bank(fourth, "pcm/test", 7.5, {cents(250), 4.0 / 3});

    temp_dir whole;
    whole.write("whole.scl", "!\n\n1\n  1\n");
    // "1" as the only pitch makes a period of 1, which is refused with its line number.
    EXPECT_EQ(run_plessard(whole, {"-scale", "whole.scl"}).err, "whole.scl: line 4: the period (the last pitch) is 1 or less.\n");
    whole.write("whole.scl", "!\n\n1\n  2 the octave\n");
    ASSERT_EQ(run_plessard(whole, {"-basefq", "0.011", "-scale", "whole.scl"}).status, 0);
    // Slots 11 to 20 run from 22.5 Hz to about 11534 Hz. Slot 21 would be about 23069 Hz, above
    // half the rate of 22050 Hz.
    for (int s = 11; s < 21; ++s) {
        const double expected = 0.011 * std::pow(2.0, s);
        const double measured = measured_frequency(samples_of(sample_file(whole, "pcm/test", s)), rate);
        EXPECT_LT(cents_off(measured, expected, rate), 0.01) << "slot " << s;
    }
}

TEST(PlessardScale, ScaleTunesToneFilesHarmonicByHarmonic)
{
    temp_dir dir;
    // A silent first harmonic: the file sounds the second alone.
    dir.write("second.tgw", "sin wave: 1, 1, 1, 0\nsin wave: 1, 1, 2, 12000\n");
    const run_result r = run_plessard(dir, {"-basefq", "10.5", "-scale", example("bohlen-pierce.scl"), "second.tgw"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, names("pcm/second"));
    EXPECT_EQ(std::filesystem::file_size(dir.file("pcm/second.0.pcm")), 88200u * 2);
    // With the first harmonic silent, every slot sounds at twice its scale frequency, so harmonic
    // is 2.0.
    expect_scale_bank(dir, "pcm/second", 10.5, bohlen_pierce, 2.0);
}

TEST(PlessardScale, TheLaterOfSixteenAndScaleTunes)
{
    temp_dir sixteen;
    const run_result plain = run_plessard(sixteen, {"-16"});
    temp_dir just;
    ASSERT_EQ(run_plessard(just, {"-scale", example("just-major.scl")}).status, 0);

    temp_dir scale_then_sixteen;
    const run_result r = run_plessard(scale_then_sixteen, {"-scale", example("just-major.scl"), "-16"});
    EXPECT_EQ(r.status, 0);
    // After -16, the run prints exactly what -16 alone prints, and gives the same bank.
    EXPECT_EQ(r.out, plain.out);
    expect_same_bank(scale_then_sixteen, sixteen, "pcm/test");

    temp_dir sixteen_then_scale;
    ASSERT_EQ(run_plessard(sixteen_then_scale, {"-16", "-scale", example("just-major.scl")}).status, 0);
    expect_same_bank(sixteen_then_scale, just, "pcm/test");
    expect_scale_bank(sixteen_then_scale, "pcm/test", 440, just_major);

    // Of two scales, the later.
    temp_dir two;
    ASSERT_EQ(run_plessard(two, {"-scale", example("bohlen-pierce.scl"), "-scale", example("just-major.scl")}).status, 0);
    expect_same_bank(two, just, "pcm/test");

    // A bad scale is refused even when a later option would tune the bank.
    temp_dir refused;
    refused.write("bad.scl", "d\n1\n1/2\n");
    // The scale is checked as it is read, so the later -16 does not save the run.
    const run_result bad = run_plessard(refused, {"-scale", "bad.scl", "-16"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "bad.scl: line 3: the period (the last pitch) is 1 or less.\n");
    EXPECT_FALSE(file_exists(refused.file("pcm")));
}

TEST(PlessardScale, OnchiKeepsItsOctaves)
{
    temp_dir octaves;
    const run_result plain = run_plessard(octaves, {"-basefq", "3", "-onchi"});
    temp_dir scaled;
    // -onchi keeps its octave slots even after -scale, giving the same bank as without the scale.
    const run_result r = run_plessard(scaled, {"-scale", example("just-major.scl"), "-basefq", "3", "-onchi"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain.out);
    expect_same_bank(scaled, octaves, "pcm/test");
}

TEST(PlessardScale, ScaleWithoutFileFailsSilently)
{
    for (const auto& args : {std::vector<std::string>{"-scale"},
                                                 std::vector<std::string>{"-16", "-basefq", "220", "-SCALE"}}) {
        temp_dir dir;
        const run_result r = run_plessard(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_FALSE(file_exists(dir.file("pcm")));
    }
    // The next argument is the file, whatever it is.
    temp_dir dir;
    // "-16" is taken as the scale's file name. It does not exist, so the scale cannot be opened.
    const run_result r = run_plessard(dir, {"-scale", "-16"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "-16: can't open the scale file.\n");
    // After the first input, -scale is an input like any other.
    dir.write("organ.tgw", organ);
    const run_result late = run_plessard(dir, {"organ.tgw", "-scale", "x.scl"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.err, "-scale: unrecognized file name.\nx.scl: unrecognized file name.\n");
}

TEST(PlessardScale, BadScalesAreRefusedBeforeAnythingIsWritten)
{
    struct bad_scale {
        std::string text;
        std::string message; // after "<name>: "
    };
    // Example for the last case: with one pitch, 1e12 is the period, so slot s sits at 440 ×
    // 1e12^s Hz. Slot 25 is 4.4e302, which is finite. Slot 26 would be 4.4e314, above the largest
    // double. -9000000 cents is 2^-7500, which rounds to zero.
    const bad_scale cases[] = {
        {"d\ntwelve\n9/8\n", "line 2: the count of pitches is no whole number."},
        {"! comment\n!\nDescription\n", "line 4: the file ends before the count of pitches."},
        {"d\n3\n9/8\n2/1\n", "line 2: the count says 3 pitches but 2 follow."},
        {"d\n2\n0/1\n2/1\n", "line 3: the ratio has a zero part."},
        {"d\n2\n9/0\n2/1\n", "line 3: the ratio has a zero part."},
        {"d\n2\n9/8\n-2/1\n", "line 4: the ratio has a negative part."},
        {"d\n2\n9/8\n2/-1\n", "line 4: the ratio has a negative part."},
        {"d\n2\nfifth\n2/1\n", "line 3: the pitch is no number."},
        {"d\n2\n3/2\n1/1\n", "line 4: the period (the last pitch) is 1 or less."},
        {"d\n2\n3/2\n-1200.0\n", "line 4: the period (the last pitch) is 1 or less."},
        {"d\n2\n-9000000.\n2/1\n", "line 3: the pitch lies beyond the finite positive ratios."},
        {"d\n1\n1000000000000/1\n", "line 3: the scale takes slot 26 beyond the finite positive frequencies."},
    };
    int index = 0;
    for (const bad_scale& bad : cases) {
        const std::string name = "bad" + std::to_string(index++) + ".scl";
        SCOPED_TRACE(name);
        temp_dir dir;
        dir.write(name, bad.text);
        dir.write("organ.tgw", organ);
        // Each bad scale is tried alone, before a tone file and before -onchi. The error and the
        // empty pcm must be the same in all three.
        for (const auto& args :
             {std::vector<std::string>{"-scale", name}, std::vector<std::string>{"-scale", name, "organ.tgw"},
              std::vector<std::string>{"-scale", name, "-onchi"}}) {
            const run_result r = run_plessard(dir, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, name + ": " + bad.message + "\n");
            EXPECT_FALSE(file_exists(dir.file("pcm")));
        }
    }

    temp_dir dir;
    std::filesystem::create_directories(dir.file("pcm"));
    dir.write("pcm/test.0.pcm", "earlier take");
    std::filesystem::create_directory(dir.file("folder.scl"));
    dir.write("fifths.scl", "Fifths\n1\n3/2\n");
    // An unopenable scale fails before the earlier take in pcm is touched.
    for (const std::string name : {"missing.scl", "folder.scl"}) {
        const run_result r = run_plessard(dir, {"-scale", name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, name + ": can't open the scale file.\n");
    }
    // Out of range only from this base frequency: 1e300 × 1.5^47 is infinite.
    const run_result high = run_plessard(dir, {"-scale", "fifths.scl", "-basefq", "1e300"});
    EXPECT_EQ(high.status, 1);
    EXPECT_EQ(high.out, "");
    EXPECT_EQ(high.err, "fifths.scl: line 3: the scale takes slot 47 from 1e+300 Hz beyond the finite frequencies.\n");
    EXPECT_TRUE(read_file(dir.file("pcm/test.0.pcm")) == "earlier take");
    EXPECT_EQ(entries_in(dir.file("pcm")), 1u);
}
