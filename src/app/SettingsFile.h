#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// An INI file kept as its own text: "[Section]" headers and "Key=Value" lines. Reading follows
// the usual INI reader: section and key names match without regard to case, spaces around
// names and values are dropped, a value enclosed in one pair of matching quotes ("..." or '...')
// loses them, lines starting with ';' or '#' are comments, and the first section and the first
// key of a name win. There are no inline comments: ';' and '#' inside a value are part of it.
//
// Writing changes only the lines of the keys set to a new value; every other byte (comments,
// blank lines, unknown keys and sections, order, spacing, line ends, a UTF-8 byte order mark)
// is written back as it was read. Values are written as they are, without escapes; only a value
// that would not read back as itself (leading or trailing spaces, or enclosed in matching
// quotes) is put in double quotes. A line break cannot be stored: the value ends before it.
class SettingsFile {
public:
    SettingsFile() = default;
    explicit SettingsFile(const QByteArray& text) { Parse(text); }

    // Reads the file. False when it is missing or cannot be read; the text is then empty.
    bool Load(const QString& path);
    // Writes the text to the file through a temporary file beside it renamed over the old one,
    // so a failed write leaves the old file whole. False when the file cannot be written
    // (folder or file not writable, path is not a regular file, disk full).
    bool Save(const QString& path) const;

    // The file's text with the changes made so far.
    QByteArray Bytes() const;
    // True after a SetValue changed the text.
    bool IsModified() const { return modified_; }

    bool Contains(const QString& section, const QString& key) const;
    std::optional<QString> Value(const QString& section, const QString& key) const;
    QString Value(const QString& section, const QString& key, const QString& fallback) const;
    // A whole decimal number (optional sign); anything else reads as the fallback.
    int IntValue(const QString& section, const QString& key, int fallback) const;
    // A number (0 is false, any other true) or one of true/false, yes/no, on/off.
    bool BoolValue(const QString& section, const QString& key, bool fallback) const;

    // Sets a key. A key already holding this value keeps its line as it is; a changed key keeps
    // its name and spacing and gets the new value; a new key goes after the last entry of its
    // section (so blank lines and comments that lead into the next section stay there); a new
    // section goes at the end of the file after a blank line. New lines end the way the file's
    // first line does (LF for a new file).
    void SetValue(const QString& section, const QString& key, const QString& value);

private:
    enum class Kind { Blank, Comment, Section, Key, Other };
    struct Line {
        QByteArray text;  // without its line end
        QByteArray eol;   // "\r\n", "\n", or empty on a last line without one
        Kind kind = Kind::Other;
        QByteArray name;        // section or key name, trimmed
        qsizetype valueAt = 0;  // Key: where the value starts (after '=' and leading spaces)
    };
    struct Range {
        qsizetype header;  // index of the section's header line
        qsizetype end;     // one past its last line
    };

    void Parse(const QByteArray& text);
    static Line ClassifyLine(QByteArray text, QByteArray eol);
    std::optional<Range> FindSection(const QByteArray& section) const;
    std::optional<qsizetype> FindKey(const Range& range, const QByteArray& key) const;
    QByteArray NewLineEnd() const;

    bool bom_ = false;
    QList<Line> lines_;
    bool modified_ = false;
};
