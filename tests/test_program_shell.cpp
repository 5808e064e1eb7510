// The program around the session: settings read at start and written by the close sequence.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "app/ProgramShell.h"
#include "app/Session.h"

namespace {
// Returns an empty array when the file cannot be opened, so a file that was never written reads
// the same as an empty one; the second test compares whole contents this way.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// ASSERT_TRUE inside a void helper returns only from the helper, so a failed open ends the write
// here while the calling test goes on and fails later on the contents.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
}  // namespace

TEST(ProgramShell, SettingsSelectThePortAndTheCloseSequenceWritesWhatWasUsed) {
    EnsureApplication();
    QTemporaryDir dir;
    PtyPeer peer;
    const QString ini = dir.filePath("gpswisp.ini");
    // The file mixes a leading comment line, CR LF line ends, a command with a checksum and a
    // comma, and a foreign [Mine] section with blanks around "=", so the checks after Close can
    // show that all of them are written back unchanged.
    WriteAll(ini, "; kept as written\r\n[GPSCOM]\r\nCOMPort=" + peer.SlavePath().toLatin1() +
                      "\r\nBaudRate=921600\r\n[GPSCommand]\r\nCount=1\r\nCommand0=$PMTK605*31, x\r\n"
                      "[Mine]\r\nAnything = a, b $c*\r\n");
    ScriptedPrompts prompts;
    Session session(prompts);
    ProgramShell shell(session, {ini, SettingsLocation::CommandLine, true});
    // The list names /dev/ttyS0, but the selected port afterwards is the one from the file, so
    // here the file's COMPort wins over this argument.
    shell.LoadSettings({"/dev/ttyS0"});
    EXPECT_EQ(session.SelectedPort(), peer.SlavePath());
    EXPECT_EQ(session.SelectedBaud(), 921600);
    EXPECT_EQ(shell.Settings().commands, QStringList{"$PMTK605*31, x"});

    // The rate changes after loading, so the file must receive 115200, the rate in use, and not
    // the 921600 it was loaded with.
    session.SelectPort(peer.SlavePath(), 115200);  // the user picks another rate
    session.ToggleConnection();
    ASSERT_TRUE(session.IsConnected());
    // Close returns true when it wrote the file, and it also disconnects and stops the one-second
    // tick.
    EXPECT_TRUE(shell.Close());
    EXPECT_FALSE(session.IsConnected());
    EXPECT_FALSE(session.SecondTickRunning());
    const QByteArray saved = ReadAll(ini);
    EXPECT_TRUE(saved.contains("BaudRate=115200\r\n")) << saved.constData();
    EXPECT_TRUE(saved.startsWith("; kept as written\r\n"));
    EXPECT_TRUE(saved.contains("Command0=$PMTK605*31, x\r\n"));
    EXPECT_TRUE(saved.contains("[Mine]\r\nAnything = a, b $c*\r\n"));
    EXPECT_TRUE(saved.contains("[Unit]\r\nIndex=0\r\nDDMMSS=0\r\n")) << saved.constData();
    EXPECT_FALSE(saved.contains("[NTRIP]"));  // no caster address: no section
    // A second Close returns false and writes nothing.
    EXPECT_FALSE(shell.Close());              // the sequence runs once
}

TEST(ProgramShell, NothingIsWrittenFromReadOnlyMediaOrWithoutAFolder) {
    EnsureApplication();
    QTemporaryDir dir;
    const QString ini = dir.filePath("gpswisp.ini");
    WriteAll(ini, "[Unit]\nIndex=2\nDDMMSS=1\n");
    ScriptedPrompts prompts;
    Session session(prompts);
    // With BesideProgram and false, the values are still applied to the display (Index=2 gives
    // "NM", DDMMSS=1 gives DMS), but Close writes nothing.
    ProgramShell shipped(session, {ini, SettingsLocation::BesideProgram, false});
    shipped.LoadSettings({});
    EXPECT_STREQ(session.Navigation().Unit().item, "NM");  // applied to the display
    EXPECT_TRUE(session.Navigation().Model().dms);
    // The unit changes, so an unchanged file after Close proves that nothing was written.
    session.Navigation().SetUnit(0);
    EXPECT_FALSE(shipped.Close());
    EXPECT_EQ(ReadAll(ini), "[Unit]\nIndex=2\nDDMMSS=1\n");

    Session other(prompts);
    // The folder does not exist: LoadSettings keeps the defaults, no prompt is shown, and Close
    // returns false.
    ProgramShell gone(other, {dir.filePath("missing/gpswisp.ini"), SettingsLocation::CommandLine, true});
    gone.LoadSettings({"/dev/ttyS0"});  // no file: defaults, silently
    EXPECT_FALSE(gone.Close());
    EXPECT_TRUE(prompts.shown.isEmpty());
}
