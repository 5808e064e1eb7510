/*
 * Opens and closes the pseudo-terminal that serves as the receiver's serial port, and reads and
 * sets its baud rate through the kernel's termios2 ioctls so that rates with no classic Bnnn code
 * work too. ReadTtyBaud prefers termios2 and falls back to plain termios. SetTtyBaud always writes
 * an explicit rate. OpenSimPty makes the slave raw and then applies the starting rate through
 * SetTtyBaud.
 */
#include "sim/SimTty.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The kernel's struct termios2 (asm-generic/termbits.h), declared here because that header
// cannot be included next to <termios.h>.
struct KernelTermios2 {
    unsigned int c_iflag;
    unsigned int c_oflag;
    unsigned int c_cflag;
    unsigned int c_lflag;
    unsigned char c_line;
    unsigned char c_cc[19];
    unsigned int c_ispeed;
    unsigned int c_ospeed;
};
// The ioctl request numbers below carry sizeof(KernelTermios2), so this layout must match the
// kernel's 44 bytes exactly.
static_assert(sizeof(KernelTermios2) == 44);

constexpr unsigned long kTcgets2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kTcsets2 = _IOW('T', 0x2B, KernelTermios2);
constexpr unsigned int kCbaud = 0010017;
constexpr unsigned int kBother = 0010000;

// The rate behind a classic Bnnn code, for drivers that leave c_ospeed empty.
int RateOfCode(speed_t code) {
    struct Row {
        speed_t code;
        int rate;
    };
    static constexpr Row table[] = {
        {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
        {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
        {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
        {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
        {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
        {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
        {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
        {B3500000, 3500000}, {B4000000, 4000000},
    };
    // A linear search; an unlisted code gives 0, which callers read as "rate unknown".
    for (const Row& r : table)
        if (r.code == code) return r.rate;
    return 0;
}

QString ErrnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

}  // namespace

int ReadTtyBaud(int fd) {
    KernelTermios2 t2{};
    if (ioctl(fd, kTcgets2, &t2) == 0) {
        // An explicit c_ospeed wins. Without one, a classic code is mapped through the table.
        // kBother with an empty c_ospeed falls through to tcgetattr.
        if (t2.c_ospeed > 0) return int(t2.c_ospeed);
        if ((t2.c_cflag & kCbaud) != kBother) return RateOfCode(t2.c_cflag & kCbaud);
    }
    // This path is also taken when TCGETS2 fails; 0 is returned when neither path yields a known
    // rate.
    termios t{};
    if (tcgetattr(fd, &t) != 0) return 0;
    return RateOfCode(cfgetospeed(&t));
}

bool SetTtyBaud(int fd, int baud) {
    if (baud <= 0) return false;
    KernelTermios2 t2{};
    if (ioctl(fd, kTcgets2, &t2) != 0) return false;
    // Replacing the code bits with kBother makes the driver use c_ispeed and c_ospeed instead of a
    // Bnnn code.
    t2.c_cflag = (t2.c_cflag & ~kCbaud) | kBother;
    t2.c_cflag &= ~(kCbaud << 16);  // the input rate follows the output rate
    t2.c_ispeed = t2.c_ospeed = unsigned(baud);
    return ioctl(fd, kTcsets2, &t2) == 0;
}

bool OpenSimPty(SimPty& pty, int initialBaud, QString* error) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        if (error) *error = ErrnoText("openpty");
        return false;
    }
    char name[256] = {};
    if (ttyname_r(slave, name, sizeof name) != 0) {
        if (error) *error = ErrnoText("ttyname");
        close(master);
        close(slave);
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Non-blocking, so the worker's reads and writes on the master return at once when it is empty
    // or full.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Raw, so nothing is echoed back to the receiver and no byte is translated.
    termios t{};
    // Results here are not checked: a rate the driver refuses leaves the slave at its old rate,
    // and the call still returns true.
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &t);
    SetTtyBaud(slave, initialBaud);
    pty.masterFd = master;
    pty.slaveFd = slave;
    pty.slavePath = QString::fromLocal8Bit(name);
    return true;
}

void CloseSimPty(SimPty& pty) {
    if (pty.masterFd >= 0) close(pty.masterFd);
    if (pty.slaveFd >= 0) close(pty.slaveFd);
    // Resetting to -1 makes a second CloseSimPty do nothing.
    pty.masterFd = pty.slaveFd = -1;
}
