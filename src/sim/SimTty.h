#pragma once
#include <QString>

// The receiver's end of a pseudo-terminal: the slave is what the host opens as its serial port.
struct SimPty {
    int masterFd = -1;
    int slaveFd = -1;  // kept open so the pty stays up while the host closes and reopens
    QString slavePath;
};

// Opens a pty pair, both ends close-on-exec, the master non-blocking, the slave raw 8N1 at
// `initialBaud` (any rate). Returns false with a message on failure.
bool OpenSimPty(SimPty& pty, int initialBaud, QString* error);
void CloseSimPty(SimPty& pty);

// The output rate set on a tty, custom rates included (termios2); 0 when it cannot be read.
int ReadTtyBaud(int fd);
// Sets any rate on a tty through termios2; false when the driver refuses it.
bool SetTtyBaud(int fd, int baud);
