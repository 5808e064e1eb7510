// The settings file: reading hand-written INI files, writing back only what changed, the rules
// of what is loaded and saved, and where the file lives.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/SettingsFile.h"
#include "app/SettingsLocation.h"

// Gives googletest a readable form for QString values in failed expectations, wrapped in quotes so
// that leading or trailing spaces in values such as padded passwords show.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// Prints the fields that the load tests compare, with the command history joined by '|' and LIPP
// shown as cycle/duration, so that a failed EXPECT_EQ on AppSettings shows which field differs.
void PrintTo(const AppSettings& s, std::ostream* os) {
    *os << "{comPort=" << s.comPort.toStdString() << " baudRate=" << s.baudRate
        << " unitIndex=" << s.unitIndex << " ddmmss=" << s.ddmmss
        << " changeBaudRate=" << s.changeBaudRate.toStdString() << " syntaxColor=" << s.syntaxColor
        << " commands=[" << s.commands.join('|').toStdString() << "] lipp=" << s.lippCycle << '/'
        << s.lippDuration << " ntrip=" << s.ntrip.address.toStdString() << ':'
        << s.ntrip.port.toStdString() << ' ' << s.ntrip.id.toStdString() << '/'
        << s.ntrip.password.toStdString() << '/' << s.ntrip.mountPoint.toStdString() << '}';
}

namespace {
// The ports present now. Loading keeps a stored port even when it is absent from this list, but it
// selects from the list and falls back to its first entry, /dev/ttyUSB0.
const QStringList kPorts = {"/dev/ttyUSB0", "/dev/ttyACM0"};
// Host baud rates a stored BaudRate must match. An unlisted or non-numeric value gives the first
// entry: BaudRate=1234 loads as 2400.
const QList<int> kRates = {2400,  4800,   9600,   14400,  19200, 38400,
                           57600, 115200, 230400, 460800, 921600};
// Rates allowed for the receiver's ChangeBaudRate; FileDefaults expects the first entry, "4800",
// when the key is absent.
const QList<int> kReceiverRates = {4800, 9600, 19200, 38400, 57600, 115200};

// What the window shows before the file is read; every value differs from the file defaults
// so a test sees which of the two a field came from.
AppSettings WindowBeforeLoading() {
    AppSettings s;
    // The second port, so a missing file leaves kPorts[1] selected while an empty file moves the
    // selection to kPorts[0].
    s.comPort = kPorts[1];
    s.baudRate = 115200;
    s.unitIndex = 2;
    s.ddmmss = true;
    s.changeBaudRate = "115200";
    s.syntaxColor = false;
    // Loading appends the file's history after whatever the window already holds, so "$EARLIER"
    // stays first in every loaded list.
    s.commands = {"$EARLIER"};
    // LIPP 7/60 survives any file without a valid Cycle/Duration pair, which the rule tests use to
    // tell an ignored pair from an applied one.
    s.lippCycle = 7;
    s.lippDuration = 60;
    // A non-empty address, so the test can see that an empty file blanks the NTRIP fields.
    s.ntrip.address = "before.example";
    return s;
}

// The state after reading a file that has none of the keys.
AppSettings FileDefaults() {
    // Starts from the window's values so that fields the file defaults leave alone, the command
    // history and LIPP, keep them.
    AppSettings s = WindowBeforeLoading();
    s.comPort = kPorts[0];
    // The first entry of kRates, which is what an absent or unusable BaudRate gives.
    s.baudRate = 2400;
    s.unitIndex = 0;
    s.ddmmss = false;
    s.changeBaudRate = "4800";
    s.syntaxColor = true;
    // An empty file leaves all five NTRIP strings empty, not the window's address.
    s.ntrip = {};
    return s;  // commands are appended to, LIPP is replaced only by a valid pair
}

// Returns a marker text when the file cannot be opened, so a comparison fails with a visible value
// instead of matching an empty expectation.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The ASSERTs here only return from this void helper; the calling test goes on after a failed
// write, with the failure recorded.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Inode of the file at the path, or 0 when stat fails. Equal inodes before and after a save show
// that the same file was kept in place and not replaced by another one.
ino_t InodeOf(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Permission bits, setuid, setgid and sticky included (mask 07777), or 0 when stat fails.
unsigned ModeOf(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each test gets its own temporary folder, which is removed with the fixture.
class SettingsTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return dir_.filePath(name); }
    // Each call overwrites the same gpswisp.ini, so cases run in a loop never see an earlier
    // case's text. The lists and the window state passed in are the same fixed ones every time.
    LoadedSettings LoadText(const QByteArray& text) {
        const QString path = PathOf("gpswisp.ini");
        WriteBytes(path, text);
        return LoadSettings(path, kPorts, kRates, kReceiverRates, WindowBeforeLoading());
    }
    QTemporaryDir dir_;
};

// Runs `body` in a child process (so it may change user or mount namespace) and returns its
// report: empty when all its checks held, "skip: why" when this machine cannot provide what
// the check needs, else what failed. The child gets at most `timeoutMs`.
std::string RunInChild(const std::function<std::string()>& body, int timeoutMs = 10000) {
    // The pipe carries the child's report to the parent; an empty report means success.
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    // Flushes stdio before forking so buffered output is not written twice, once by each process.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    // Child: it exits with _exit so that it runs no atexit handlers or static destructors copied
    // from the test process. Exit code 2 marks a failed write of the report, which the parent then
    // reports as an abnormal end.
    if (pid == 0) {
        close(fds[0]);
        const std::string report = body();
        if (!report.empty() && write(fds[1], report.data(), report.size()) < 0) _exit(2);
        _exit(0);
    }
    // The parent must close its write end; otherwise read would never see end of file after the
    // child exits.
    close(fds[1]);
    std::string report;
    // The deadline is fixed once, and each poll below waits only for what is left of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fds[0], POLLIN, 0};
        // On a timeout or a poll error the child is killed and reaped so no zombie remains, and
        // any partial report is dropped.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(fds[0]);
            return "the child did not finish in time";
        }
        char buf[512];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        // Zero means every write end is closed, which normally means the child has exited. A
        // negative value is a read error and also ends the loop.
        if (n <= 0) break;
        report.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal, a crash in the body, or exit code 2 all count as abnormal, whatever the report
    // says.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended abnormally";
    return report;
}

// A report starting with "skip: " becomes a skipped test whose reason is the text after those 6
// characters. GTEST_SKIP returns from the test, so the EXPECT_EQ runs only for other reports,
// where a non-empty report prints what failed. The do/while(0) lets the macro stand as one
// statement after an if.
#define EXPECT_CHILD_PASSED(report)                                   \
    do {                                                              \
        const std::string r_ = (report);                              \
        if (r_.rfind("skip: ", 0) == 0) GTEST_SKIP() << r_.substr(6); \
        EXPECT_EQ(r_, "");                                            \
    } while (0)

// In a child: become the unprivileged "nobody" when running as root, for whom folder
// permissions hold (root writes into a folder without write permission).
std::string DropRootInChild() {
    // A user who is not root is already subject to folder permissions.
    if (geteuid() != 0) return {};
    // The order matters: supplementary groups and the gid are changed while the process is still
    // root, because once setuid has dropped root it can no longer change groups.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        return std::string("skip: cannot switch from root to an ordinary user: ") +
               std::strerror(errno);
    return {};
}

// Counts a short write as failure; the whole text has to go in one write call.
bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// In a child: remount `dir` read-only in a mount namespace of the child's own, as a CD-ROM or
// a read-only stick would be. Root has the right to do so; an ordinary user gets it in a user
// namespace where the kernel allows those.
std::string MountReadOnlyInChild(const QString& dir) {
    // The outer ids are read before unsharing, because they are what the uid and gid maps of a new
    // user namespace must name.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // Root can unshare a mount namespace directly. An ordinary user gets a user namespace along
    // with it, where it becomes root and may mount.
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("skip: no mount namespace of our own: ") + std::strerror(errno);
        // The kernel requires setgroups to be set to deny before an unprivileged process may write
        // gid_map. This result is not checked, and a refusal shows up in the gid_map write.
        WriteProcFile("/proc/self/setgroups", "deny");
        // Maps one id, the outer user, to root inside the namespace. For outer uid 1000 the text
        // is "0 1000 1\n".
        if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return "skip: cannot map the user in a user namespace";
    }
    // Private first, so nothing mounted here shows outside this child.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("skip: cannot make the mounts private: ") + std::strerror(errno);
    const QByteArray path = QFile::encodeName(dir);
    // Bind-mounting the folder onto itself makes it a mount point of its own, so only it and not
    // the rest of its file system can be remounted read-only.
    if (mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("skip: cannot bind-mount the folder: ") + std::strerror(errno);
    // Reads the flags the folder's mount already has.
    struct statvfs fs {};
    statvfs(path.constData(), &fs);
    // A remount restates the mount's flags. Inside a user namespace the kernel refuses a remount
    // that would clear flags locked by the outer mount, so each one that is set is carried over.
    unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
    if (fs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
    if (fs.f_flag & ST_NODEV) flags |= MS_NODEV;
    if (fs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
    if (fs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (fs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (fs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    // From here on only this child's view of the folder is read-only.
    if (mount(nullptr, path.constData(), nullptr, flags, nullptr) != 0)
        return std::string("skip: cannot remount the folder read-only: ") + std::strerror(errno);
    return {};
}

// XDG_CONFIG_HOME set for one test.
class ConfigHome {
public:
    // Keeps the previous value and points XDG_CONFIG_HOME at `dir` for as long as this object
    // lives.
    explicit ConfigHome(const QString& dir) : old_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir));
    }
    // An empty old value is treated as unset, so a variable that was set but empty ends up unset.
    ~ConfigHome() {
        if (old_.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", old_);
    }

private:
    QByteArray old_;
};
}  // namespace

// ---- Reading ----

TEST(SettingsFileRead, HandWrittenFile) {
    // A file as a person might write it: a byte order mark, comments starting with ';' and '#', a
    // key before any section, padded keys and values, a duplicate key in other case, quoted and
    // odd values, mixed line ends, a second section of an existing name, and no line end on the
    // last line.
    const QByteArray text =
        "\xEF\xBB\xBF; settings written by hand\r\n"
        "# another comment\r\n"
        "TopLevel=outside any section\r\n"
        "\r\n"
        "[gpscom]\r\n"
        "  comport = /dev/ttyUSB1  \r\n"
        "BaudRate=9600\r\n"
        "baudrate=4800\r\n"
        ";Hidden=commented out\r\n"
        "#Hash=commented out\r\n"
        "\r\n"
        "[GPSCommand]\r\n"
        "Command0=$PMTK220,1000*1F\r\n"
        "Command1=$PSRF100,1,9600,8,1,0*0C ; not a comment\r\n"
        "Command2=a=b=c\r\n"
        "Command3=\"quoted value\"\r\n"
        "Command4='single'\r\n"
        "Command5=\"unbalanced\r\n"
        "Command6=C:\\path\\with\\back\\slashes\\\r\n"
        "Command7=say \"hi\" # here\r\n"
        "Command8=\r\n"
        "Command9=tab\tinside\r\n"
        "[ NTRIP ]\n"  // a mix of line ends
        "Password=p@ss;#w0rd\n"
        "[GPSCOM]\r\n"
        "COMPort=the second section of a name is not read\r\n"
        "Extra=only in the second section\r\n"
        "[LIPP]\r\n"
        "Cycle=5";  // no line end on the last line
    // Parses the raw bytes and keeps them as they are.
    const SettingsFile ini(text);
    // Each row is a section and key to look up, with the expected value or nullopt when the key
    // must not be found. Section and key names match regardless of case, as "ntrip"/"PASSWORD"
    // shows.
    const struct {
        const char* section;
        const char* key;
        std::optional<QString> value;
    } cases[] = {
        {"GPSCOM", "COMPort", "/dev/ttyUSB1"},
        {"GPSCOM", "BaudRate", "9600"},  // the first of two
        {"GPSCOM", "Hidden", std::nullopt},
        {"GPSCOM", "Hash", std::nullopt},
        {"GPSCOM", "Extra", std::nullopt},
        {"GPSCommand", "Command0", "$PMTK220,1000*1F"},
        {"GPSCommand", "Command1", "$PSRF100,1,9600,8,1,0*0C ; not a comment"},
        {"GPSCommand", "Command2", "a=b=c"},
        {"GPSCommand", "Command3", "quoted value"},
        {"GPSCommand", "Command4", "single"},
        {"GPSCommand", "Command5", "\"unbalanced"},
        {"GPSCommand", "Command6", "C:\\path\\with\\back\\slashes\\"},
        {"GPSCommand", "Command7", "say \"hi\" # here"},
        {"GPSCommand", "Command8", ""},
        {"GPSCommand", "Command9", "tab\tinside"},
        {"ntrip", "PASSWORD", "p@ss;#w0rd"},
        {"LIPP", "Cycle", "5"},
        {"LIPP", "Duration", std::nullopt},
        {"Missing", "TopLevel", std::nullopt},
    };
    // SCOPED_TRACE names the failing key in each message, since all the rows share one EXPECT.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.Value(c.section, c.key), c.value);
    }
    // Reading changes nothing: the bytes come back exactly as given, and the file does not count
    // as modified.
    EXPECT_EQ(ini.Bytes(), text);
    EXPECT_FALSE(ini.IsModified());
}

// ---- Writing ----

TEST(SettingsFileWrite, EditsTouchOnlyTheirLines) {
    struct Edit {
        const char* section;
        const char* key;
        QString value;
    };
    // Each case starts from `before`, applies the edits in order, and must produce exactly
    // `after`.
    const struct {
        const char* name;
        QByteArray before;
        std::vector<Edit> edits;
        QByteArray after;
    } cases[] = {
        {"an unchanged value keeps its line as written",
         "[A]\r\nKey =  \"x\"  \r\n",
         {{"a", "KEY", "x"}},
         "[A]\r\nKey =  \"x\"  \r\n"},
        {"a changed value keeps the key's spelling and spacing",
         "[A]\nbaudRate =  9600 \nB=1\n",
         {{"A", "BaudRate", "115200"}},
         "[A]\nbaudRate =  115200\nB=1\n"},
        {"the first of two equal keys is the one changed",
         "[A]\nk=1\nk=2\n",
         {{"A", "K", "3"}},
         "[A]\nk=3\nk=2\n"},
        {"a new key follows the section's last entry, before what leads into the next",
         "[A]\nx=1\n\n; about B\n[B]\ny=2\n",
         {{"A", "z", "3"}},
         "[A]\nx=1\nz=3\n\n; about B\n[B]\ny=2\n"},
        {"a new key in a section without entries follows its header",
         "[A]\n\n[B]\n",
         {{"A", "k", "v"}},
         "[A]\nk=v\n\n[B]\n"},
        {"a new key goes into the first section of its name",
         "[A]\nx=1\n[B]\n[a]\ny=2\n",
         {{"A", "y", "5"}},
         "[A]\nx=1\ny=5\n[B]\n[a]\ny=2\n"},
        {"a last line without line end gets one before a new key",
         "[A]\r\nx=1",
         {{"A", "y", "2"}},
         "[A]\r\nx=1\r\ny=2\r\n"},
        {"a new section goes at the end after a blank line, with the file's line ends",
         "[A]\r\nx=1",
         {{"B", "k", "v"}},
         "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
        {"an empty file",
         "",
         {{"A", "k", "v"}, {"A", "l", "w"}, {"B", "m", ""}},
         "[A]\nk=v\nl=w\n\n[B]\nm=\n"},
        {"the byte order mark stays",
         "\xEF\xBB\xBF[A]\nk=1\n",
         {{"A", "k", "2"}},
         "\xEF\xBB\xBF[A]\nk=2\n"},
        {"values are written raw; quoted only where the reader would drop something",
         "[A]\n",
         {{"A", "a", "$PMTK,1*2F; #x\\y=z"},
          {"A", "b", " padded "},
          {"A", "c", "\"q\""},
          {"A", "d", "cut\r\nhere"}},
         "[A]\na=$PMTK,1*2F; #x\\y=z\nb=\" padded \"\nc=\"\"q\"\"\nd=cut\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFile ini(c.before);
        for (const Edit& e : c.edits) ini.SetValue(e.section, e.key, e.value);
        EXPECT_EQ(ini.Bytes(), c.after);
        // Modified exactly when the bytes changed. Setting a value equal to the stored one, as the
        // first case does through a differently cased key and quotes, leaves the file unmodified.
        EXPECT_EQ(ini.IsModified(), c.before != c.after);
        // Every written value must read back up to its first CR or LF. The last case writes
        // "cut\r\nhere" as "cut", and that is also what the reader returns.
        const SettingsFile reread(ini.Bytes());
        for (const Edit& e : c.edits)
            EXPECT_EQ(reread.Value(e.section, e.key),
                      e.value.split(QRegularExpression("[\r\n]")).first())
                << e.key;
    }
}

// ---- Loading ----

TEST_F(SettingsTest, MissingFileChangesNothingAndAnEmptyFileGivesTheDefaults) {
    // A file that does not exist is not read at all: the window's settings come back unchanged,
    // and kPorts[1] stays selected.
    const LoadedSettings missing =
        LoadSettings(PathOf("none.ini"), kPorts, kRates, kReceiverRates, WindowBeforeLoading());
    EXPECT_FALSE(missing.fileRead);
    EXPECT_EQ(missing.settings, WindowBeforeLoading());
    EXPECT_EQ(missing.selectedPort, kPorts[1]);

    // An empty file counts as read. Every absent key takes its default, and the selection moves to
    // the first listed port.
    const LoadedSettings empty = LoadText("");
    EXPECT_TRUE(empty.fileRead);
    EXPECT_EQ(empty.settings, FileDefaults());
    EXPECT_EQ(empty.selectedPort, kPorts[0]);
}

// Each case loads one small file and expects FileDefaults() with only the changes its lambda
// makes, plus the port selected afterwards.
TEST_F(SettingsTest, StoredValuesAreAppliedByTheRules) {
    const struct {
        const char* name;
        QByteArray file;
        std::function<void(AppSettings&)> expect;  // changes from FileDefaults()
        QString selectedPort;
    } cases[] = {
        {"listed rate", "[GPSCOM]\nBaudRate=921600\n", [](AppSettings& s) { s.baudRate = 921600; },
         kPorts[0]},
        {"unlisted rate gives the first entry", "[GPSCOM]\nBaudRate=1234\n", {}, kPorts[0]},
        {"a rate that is no number", "[GPSCOM]\nBaudRate=fast\n", {}, kPorts[0]},
        {"listed port", "[GPSCOM]\nCOMPort=/dev/ttyACM0\n",
         [](AppSettings& s) { s.comPort = "/dev/ttyACM0"; }, kPorts[1]},
        {"a port not present now is kept, the first entry selected",
         "[GPSCOM]\nCOMPort=/dev/ttyUSB7\n", [](AppSettings& s) { s.comPort = "/dev/ttyUSB7"; },
         kPorts[0]},
        {"unit index 2", "[Unit]\nIndex=2\nDDMMSS=1\n",
         [](AppSettings& s) {
             // Index=2 and DDMMSS=1 set both fields. The next two rows show that Index=5 or -1
             // falls back to 0, and that DDMMSS=2 leaves ddmmss false.
             s.unitIndex = 2;
             s.ddmmss = true;
         },
         kPorts[0]},
        {"unit index above 2 gives KM", "[Unit]\nIndex=5\nDDMMSS=2\n", {}, kPorts[0]},
        {"negative unit index gives KM", "[Unit]\nIndex=-1\n", {}, kPorts[0]},
        {"receiver rate and syntax colour",
         "[GPS]\nChangeBaudRate=38400\n[SyntaxColor]\nEnabled=0\n",
         [](AppSettings& s) {
             s.changeBaudRate = "38400";
             s.syntaxColor = false;
         },
         kPorts[0]},
        {"syntax colour as a word", "[SyntaxColor]\nEnabled=False\n",
         [](AppSettings& s) { s.syntaxColor = false; }, kPorts[0]},
        {"cycle test of 10 s is ignored", "[LIPP]\nCycle=3\nDuration=10\n", {}, kPorts[0]},
        {"cycle test of 11 s is applied", "[LIPP]\nCycle=3\nDuration=11\n",
         [](AppSettings& s) {
             // Duration 11 is applied together with its cycle, while the row with 10 keeps LIPP at
             // 7/60; a Cycle of 0 is ignored as well.
             s.lippCycle = 3;
             s.lippDuration = 11;
         },
         kPorts[0]},
        {"cycle count 0 is ignored", "[LIPP]\nCycle=0\nDuration=50\n", {}, kPorts[0]},
        {"NTRIP caster",
         "[NTRIP]\nAddress=caster.example\nPort=2101\nID=me\nPassword=a;b#c\nMountPoint=RTCM3\n",
         [](AppSettings& s) {
             // The password keeps ';' and '#' because comments are only recognised at the start of
             // a line.
             s.ntrip = {"caster.example", "2101", "me", "a;b#c", "RTCM3"};
         },
         kPorts[0]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedSettings loaded = LoadText(c.file);
        AppSettings expected = FileDefaults();
        if (c.expect) c.expect(expected);
        EXPECT_EQ(loaded.settings, expected);
        EXPECT_EQ(loaded.selectedPort, c.selectedPort);
    }
}

// Twenty-five Command keys under Count=25, where Command2 holds only spaces and Command5 is empty.
TEST_F(SettingsTest, CommandHistoryReadsAtMostTenAndSkipsBlankOnes) {
    QByteArray many = "[GPSCommand]\nCount=25\n";
    for (int i = 0; i < 25; ++i) {
        many += "Command" + QByteArray::number(i) + '=';
        if (i == 2)
            many += "   ";
        else if (i != 5)
            many += "$CMD" + QByteArray::number(i) + ",1";
        many += '\n';
    }
    // Only Command0 to Command9 are read. The two blank ones are skipped and not replaced by later
    // keys, so 10 - 2 = 8 entries follow "$EARLIER".
    EXPECT_EQ(LoadText(many).settings.commands,
              QStringList({"$EARLIER", "$CMD0,1", "$CMD1,1", "$CMD3,1", "$CMD4,1", "$CMD6,1",
                           "$CMD7,1", "$CMD8,1", "$CMD9,1"}));

    // Count=3 limits reading to Command0..Command2. The missing Command1 is skipped, and Command3
    // lies beyond the count.
    EXPECT_EQ(LoadText("[GPSCommand]\nCount=3\nCommand0=$A\nCommand2=$C\nCommand3=$D\n")
                  .settings.commands,
              QStringList({"$EARLIER", "$A", "$C"}));
    // Without a Count key no command is read.
    EXPECT_EQ(LoadText("[GPSCommand]\nCommand0=$A\n").settings.commands, QStringList({"$EARLIER"}));
}

// ---- Saving ----

TEST_F(SettingsTest, SavingAHandWrittenFileChangesOnlyTheChangedLine) {
    // Unknown keys, an unknown section, comments, padded keys and values, and CRLF line ends. All
    // of them must survive a save.
    const QByteArray original =
        "; GPSWisp settings, edited by hand\r\n"
        "\r\n"
        "[GPSCOM]\r\n"
        "COMPort = /dev/ttyUSB0\r\n"
        "BaudRate=9600\r\n"
        "Comment=this key is unknown; keep it # and this\r\n"
        "\r\n"
        "[Unit]\r\n"
        "index=1\r\n"
        "DDMMSS = 0   \r\n"
        "\r\n"
        "[GPSCommand]\r\n"
        "Count=2\r\n"
        "Command0=$PMTK220,1000*1F\r\n"
        "Command1=$PQTXT,W,0,1*23 \"quoted\" C:\\dir\r\n"
        "\r\n"
        "# a section this program does not know\r\n"
        "[Window]\r\n"
        "Left=10\r\n"
        "\r\n"
        "[NTRIP]\r\n"
        "Address=caster.example\r\n"
        "Port=2101\r\n"
        "ID=user\r\n"
        "Password=pa ss;w#rd\r\n"
        "MountPoint=RTCM3_MSM\r\n"
        "\r\n";
    const QString path = PathOf("gpswisp.ini");
    WriteBytes(path, original);
    AppSettings before = WindowBeforeLoading();
    before.commands.clear();  // the window empties its command list before reading the file
    AppSettings s = LoadSettings(path, kPorts, kRates, kReceiverRates, before).settings;

    // Nothing changed: the file is not even rewritten.
    const ino_t inode = InodeOf(path);
    // When nothing has changed, the bytes and the inode both stay the same.
    ASSERT_TRUE(SaveSettings(path, s));
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(InodeOf(path), inode);

    // The password is in plain text: a file the user made private stays private.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0600), 0);
    s.baudRate = 921600;
    ASSERT_TRUE(SaveSettings(path, s));
    QByteArray expected = original;
    // Only the BaudRate line differs from the original.
    expected.replace("BaudRate=9600\r\n", "BaudRate=921600\r\n");
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST_F(SettingsTest, KeysReadOnlyAtStartAndAnEmptyNtripAddressAreNotWritten) {
    const QByteArray original =
        "[GPSCOM]\nCOMPort=/dev/ttyUSB0\nBaudRate=9600\n"
        "[Unit]\nIndex=0\nDDMMSS=0\n"
        "[GPS]\nChangeBaudRate=9600\n"
        "[SyntaxColor]\nEnabled=1\n"
        "[GPSCommand]\nCount=1\nCommand0=$A\n"
        "[LIPP]\nCycle=2\nDuration=30\n"
        "[NTRIP]\nAddress=old.example\nPort=2101\nID=old\nPassword=old\n\n"
        "[Last]\nk=v\n";
    const QString path = PathOf("gpswisp.ini");
    WriteBytes(path, original);
    // Changes every field the window could change, then checks which of them reach the file.
    AppSettings s =
        LoadSettings(path, kPorts, kRates, kReceiverRates, WindowBeforeLoading()).settings;
    s.unitIndex = 2;
    s.changeBaudRate = "57600";
    s.syntaxColor = false;
    s.commands = {"$B", "$C"};
    s.lippCycle = 9;
    s.lippDuration = 99;
    // With an empty NTRIP address, none of the NTRIP keys are written.
    s.ntrip = {"", "9999", "new", "new", "NEW"};
    ASSERT_TRUE(SaveSettings(path, s));
    QByteArray expected = original;
    // Only Index and the history change. ChangeBaudRate, SyntaxColor and LIPP keep their old lines
    // although the values differ.
    expected.replace("Index=0", "Index=2");
    // The new Command1 goes right after Command0, the section's last entry.
    expected.replace("Count=1\nCommand0=$A\n", "Count=2\nCommand0=$B\nCommand1=$C\n");
    EXPECT_EQ(ReadBytes(path), expected);

    // With an address the whole section is written; the missing key joins its section.
    s.ntrip.address = "new.example";
    ASSERT_TRUE(SaveSettings(path, s));
    // MountPoint is new and goes after Password, before the blank line that leads into [Last].
    expected.replace("[NTRIP]\nAddress=old.example\nPort=2101\nID=old\nPassword=old\n\n",
                     "[NTRIP]\nAddress=new.example\nPort=9999\nID=new\nPassword=new\n"
                     "MountPoint=NEW\n\n");
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(SettingsTest, AssistanceAddressesAreReadAndNeverWritten) {
    // The MtkEpo14Url value is padded with spaces, AirohaEpoBase2 is empty, and MtkEpoUrl is
    // absent.
    const QByteArray original =
        "[AGPS]\nMtkEpo14Url= http://epo.example/EPO_GR_3.DAT \nSgeeUrl=http://sgee.example/x\n"
        "HdbBaseUrl=http://hdb.example\nAirohaEpoBase2=\n";
    const QString path = PathOf("gpswisp.ini");
    WriteBytes(path, original);
    const AppSettings s =
        LoadSettings(path, kPorts, kRates, kReceiverRates, WindowBeforeLoading()).settings;
    // The padding around the value is trimmed on reading.
    EXPECT_EQ(s.assist.mtkEpo14Url, "http://epo.example/EPO_GR_3.DAT");
    EXPECT_EQ(s.assist.sgeeUrl, "http://sgee.example/x");
    EXPECT_EQ(s.assist.hdbBaseUrl, "http://hdb.example");
    EXPECT_TRUE(s.assist.mtkEpoUrl.isEmpty());
    EXPECT_TRUE(s.assist.airohaEpoBase2.isEmpty());
    ASSERT_TRUE(SaveSettings(path, s));
    // The [AGPS] lines stay exactly as written at the start of the file; a save may only add
    // sections after them.
    EXPECT_TRUE(ReadBytes(path).startsWith(original));
}

TEST_F(SettingsTest, ANewFileHoldsTheWrittenKeysAndReadsBack) {
    // Into a file that does not exist yet: only GPSCOM, Unit, GPSCommand and NTRIP are written,
    // and the keys that are read only at start are left out.
    AppSettings s;
    s.comPort = "/dev/ttyACM0";
    s.baudRate = 115200;
    s.unitIndex = 1;
    s.ddmmss = true;
    s.commands = {"$PMTK101 (hot start)", "HEXCMD: B5 62"};
    // A password with outer spaces and inner quotes is written wrapped in one more pair of quotes.
    // On reading only that outer pair is removed, so the original comes back.
    s.ntrip = {"caster.example", "2101", "me", " \"secret\" ", "MP"};
    const QString path = PathOf("new.ini");
    ASSERT_TRUE(SaveSettings(path, s));
    EXPECT_EQ(ReadBytes(path),
              "[GPSCOM]\nCOMPort=/dev/ttyACM0\nBaudRate=115200\n\n"
              "[Unit]\nIndex=1\nDDMMSS=1\n\n"
              "[GPSCommand]\nCount=2\nCommand0=$PMTK101 (hot start)\nCommand1=HEXCMD: B5 62\n\n"
              "[NTRIP]\nAddress=caster.example\nPort=2101\nID=me\nPassword=\" \"secret\" \"\n"
              "MountPoint=MP\n");
    // Read back onto default settings; /dev/ttyACM0 is in kPorts, so the stored port stands.
    const AppSettings back =
        LoadSettings(path, kPorts, kRates, kReceiverRates, AppSettings{}).settings;
    EXPECT_EQ(back.comPort, s.comPort);
    EXPECT_EQ(back.baudRate, s.baudRate);
    EXPECT_EQ(back.unitIndex, s.unitIndex);
    EXPECT_EQ(back.ddmmss, s.ddmmss);
    EXPECT_EQ(back.commands, s.commands);
    EXPECT_EQ(back.ntrip, s.ntrip);
}

TEST_F(SettingsTest, CommandHistorySavesItsWholeCountAndTheFirstTen) {
    const QString path = PathOf("history.ini");
    // A longer history left from before: its eleventh key stays in the file, unread.
    WriteBytes(path, "[GPSCommand]\nCount=11\nCommand10=$OLD\n");
    AppSettings s;
    for (int i = 0; i < 12; ++i) s.commands << QString("$CMD%1").arg(i);
    ASSERT_TRUE(SaveSettings(path, s));
    const SettingsFile saved(ReadBytes(path));
    // Count holds all 12 entries, while only Command0..Command9 are written. Command10 keeps its
    // old text, and Command11 is never created.
    EXPECT_EQ(saved.Value("GPSCommand", "Count"), "12");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(saved.Value("GPSCommand", QString("Command%1").arg(i)), s.commands[i]) << i;
    EXPECT_EQ(saved.Value("GPSCommand", "Command11"), std::nullopt);

    // Loading stops at Command9 whatever Count says, so the first ten come back.
    const QStringList back =
        LoadSettings(path, kPorts, kRates, kReceiverRates, AppSettings{}).settings.commands;
    EXPECT_EQ(back, s.commands.first(10));
}

// ---- Where the file lives ----

TEST_F(SettingsTest, FileBesideAWritableProgramOrGivenOnTheCommandLine) {
    // The temporary folder is writable and not on read-only media, so every choice below lands
    // where the executable or the override points.
    const QString dir = dir_.path();
    EXPECT_TRUE(FolderWritable(dir));
    EXPECT_FALSE(ProgramFolderReadOnly(dir));
    // The ini file takes the executable's name with one ending replaced: "GPSWISP.EXE" gives
    // "GPSWISP.ini", while "gpswisp-0.99" keeps ".99". A relative override is resolved against the
    // current folder.
    const struct {
        QString executable;
        QString override;
        SettingsFileChoice expected;
    } cases[] = {
        {dir + "/gpswisp", {}, {dir + "/gpswisp.ini", SettingsLocation::BesideProgram, true}},
        {dir + "/gpswisp-0.99",
         {},
         {dir + "/gpswisp-0.99.ini", SettingsLocation::BesideProgram, true}},
        {dir + "/GPSWISP.EXE", {}, {dir + "/GPSWISP.ini", SettingsLocation::BesideProgram, true}},
        {dir + "/gpswisp",
         dir + "/other/my.ini",
         {dir + "/other/my.ini", SettingsLocation::CommandLine, true}},
        {dir + "/gpswisp",
         "relative.ini",
         {QDir::current().absoluteFilePath("relative.ini"), SettingsLocation::CommandLine, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.toStdString() + " " + c.override.toStdString());
        const SettingsFileChoice got = SettingsFilePath(c.executable, c.override);
        EXPECT_EQ(got.path, c.expected.path);
        EXPECT_EQ(got.location, c.expected.location);
        EXPECT_EQ(got.saveAllowed, c.expected.saveAllowed);
    }
}

// The program folder gets mode 0555 and the config folder 0777, with XDG_CONFIG_HOME pointing at
// the config folder.
TEST_F(SettingsTest, UnwritableProgramFolderFallsBackToTheUserFolder) {
    // An installed program: a folder this user may read but not write.
    const QString program = PathOf("program");
    const QString config = PathOf("config");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QDir().mkpath(config));
    const QString beside = program + "/gpswisp.ini";
    const QByteArray original = "[GPSCOM]\nBaudRate=9600\n";
    WriteBytes(beside, original);
    // Opens the temporary folder for traversal, so the child can still reach the folders inside it
    // after dropping root.
    chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    chmod(QFile::encodeName(config).constData(), 0777);
    chmod(QFile::encodeName(program).constData(), 0555);
    // Set before forking, so the child inherits the variable; the destructor restores it in the
    // parent.
    const ConfigHome home(config);

    const std::string report = RunInChild([&]() -> std::string {
        if (std::string r = DropRootInChild(); !r.empty()) return r;
        // If the user can still create a file in the 0555 folder, the permission check cannot be
        // made, and the test is skipped.
        const QByteArray probe = QFile::encodeName(program + "/probe");
        if (const int fd = open(probe.constData(), O_CREAT | O_WRONLY, 0644); fd >= 0) {
            close(fd);
            unlink(probe.constData());
            return "skip: this user writes into folders without write permission";
        }
        std::string failed;
        const SettingsFileChoice got = SettingsFilePath(program + "/gpswisp");
        if (got.path != config + "/gpswisp.ini") failed += "path " + got.path.toStdString() + "; ";
        if (got.location != SettingsLocation::UserFolder) failed += "not the user folder; ";
        if (!got.saveAllowed) failed += "saving not allowed; ";
        AppSettings s;
        s.baudRate = 4800;
        // Saving beside the program must fail, and the user folder must take the save.
        if (SaveSettings(beside, s)) failed += "saving into the program folder succeeded; ";
        if (!SaveSettings(got.path, s)) failed += "saving into the user folder failed; ";
        return failed;
    });
    // Gives the folder write permission back so the temporary folder can be removed after the
    // test.
    chmod(QFile::encodeName(program).constData(), 0755);
    EXPECT_CHILD_PASSED(report);
    EXPECT_EQ(ReadBytes(beside), original);
    // The settings were default-constructed, so the file holds an empty COMPort, index 0 and an
    // empty history; the keys read only at start are left out.
    EXPECT_EQ(ReadBytes(config + "/gpswisp.ini"),
              "[GPSCOM]\nCOMPort=\nBaudRate=4800\n\n"
              "[Unit]\nIndex=0\nDDMMSS=0\n\n"
              "[GPSCommand]\nCount=0\n");
}

// The folder lets any user create and remove entries, so only the file's own mode of 0444 stands
// between the save and the file.
TEST_F(SettingsTest, AReadOnlyFileInAWritableFolderIsNotReplaced) {
    const QString folder = PathOf("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/gpswisp.ini";
    const QByteArray original = "[GPSCOM]\nBaudRate=9600\n";
    WriteBytes(path, original);
    chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    chmod(QFile::encodeName(folder).constData(), 0777);
    chmod(QFile::encodeName(path).constData(), 0444);

    const std::string report = RunInChild([&]() -> std::string {
        if (std::string r = DropRootInChild(); !r.empty()) return r;
        AppSettings s;
        s.baudRate = 4800;
        return SaveSettings(path, s) ? "a read-only file was replaced" : "";
    });
    EXPECT_CHILD_PASSED(report);
    EXPECT_EQ(ReadBytes(path), original);
}

// The read-only mount exists only inside the child's mount namespace, so the parent can still
// write and remove the folder.
TEST_F(SettingsTest, ProgramOnReadOnlyMediaReadsItsFileAndNeverSavesIt) {
    const QString program = PathOf("media");
    ASSERT_TRUE(QDir().mkpath(program));
    const QString beside = program + "/gpswisp.ini";
    const QByteArray original = "[GPSCOM]\r\nBaudRate=921600\r\n";
    WriteBytes(beside, original);

    const std::string report = RunInChild([&]() -> std::string {
        // Skips the test when this machine gives no mount namespace or refuses the remount.
        if (std::string r = MountReadOnlyInChild(program); !r.empty()) return r;
        std::string failed;
        if (!ProgramFolderReadOnly(program)) failed += "not seen as read-only media; ";
        if (FolderWritable(program)) failed += "seen as writable; ";
        const SettingsFileChoice got = SettingsFilePath(program + "/gpswisp");
        if (got.path != beside) failed += "path " + got.path.toStdString() + "; ";
        if (got.location != SettingsLocation::BesideProgram) failed += "not beside the program; ";
        // On read-only media the path stays beside the program, but saving is not allowed.
        if (got.saveAllowed) failed += "saving allowed; ";
        const LoadedSettings loaded =
            LoadSettings(beside, kPorts, kRates, kReceiverRates, AppSettings{});
        if (loaded.settings.baudRate != 921600) failed += "the file was not read; ";
        AppSettings changed = loaded.settings;
        changed.baudRate = 9600;
        if (SaveSettings(beside, changed)) failed += "saving on read-only media succeeded; ";
        return failed;
    });
    EXPECT_CHILD_PASSED(report);
    EXPECT_FALSE(ProgramFolderReadOnly(program));  // the read-only mount was the child's alone
    EXPECT_EQ(ReadBytes(beside), original);
}
