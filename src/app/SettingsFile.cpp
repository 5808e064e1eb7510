/*
 * Keeps an INI file as a list of lines, each holding its own bytes and line end, so text that is
 * not changed is written back byte for byte. Parse splits the input and classifies each line as
 * blank, comment, section header, key or other. Readers find a section's range of lines, then the
 * first matching key within it, and decode that key's value. SetValue either rewrites one key line
 * in place or inserts lines and sets the modified flag. Bytes joins the lines again, and Save
 * writes the result through a save file that replaces the old file only on commit.
 */
#include "app/SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {
// The byte order mark that Parse detects at the start of the input and that Bytes writes back when
// bom_ is set.
constexpr char kBom[] = "\xEF\xBB\xBF";

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool EnclosedInQuotes(const QByteArray& raw) {
    // At least two bytes are needed so a lone quote is not taken as both opener and closer; the
    // last byte must equal the first, so 'a" keeps its quotes.
    return raw.size() >= 2 && IsQuote(raw.front()) && raw.back() == raw.front();
}

bool SameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Hand-written files may come from an editor that saved in a legacy 8-bit code page: such a
// value is read as Latin-1 rather than being mangled, and it stays as it was unless changed.
QString DecodeValue(QByteArray raw) {
    raw = raw.trimmed();
    if (EnclosedInQuotes(raw)) raw = raw.mid(1, raw.size() - 2);
    // A stateless decoder reports an error only for these bytes, so a value that is not valid
    // UTF-8 falls back to Latin-1 and no character is replaced.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(raw);
    return utf8.hasError() ? QString::fromLatin1(raw) : text;
}

QString WithoutLineBreak(const QString& value) {
    // The value is cut at its first CR or LF: "a\nb" is stored as "a".
    for (qsizetype i = 0; i < value.size(); ++i)
        if (value[i] == u'\r' || value[i] == u'\n') return value.left(i);
    return value;
}

// Raw unless the reader would change it: surrounding spaces are dropped and one pair of
// enclosing quotes is taken off, so such a value goes in one more pair of double quotes.
QByteArray EncodeValue(const QString& value) {
    const QByteArray raw = value.toUtf8();
    // Examples: " x" is written as "" x"", and 'a' is written as "'a'"; on reading, the one outer
    // pair is taken off and each gives back its original value.
    if (raw != raw.trimmed() || EnclosedInQuotes(raw)) return '"' + raw + '"';
    return raw;
}

std::optional<int> ParseInt(const QString& text) {
    bool ok = false;
    // toInt fails on empty text, on non-digits and on values outside int, and all of these become
    // nullopt.
    const int v = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}
}  // namespace

bool SettingsFile::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file still clears the lines held, so no earlier content remains.
        Parse({});
        return false;
    }
    Parse(file.readAll());
    return true;
}

bool SettingsFile::Save(const QString& path) const {
    // Only a regular file is replaced (never a device or folder given by mistake), and a file
    // the user made read-only stays as it is, though the rename could go over it.
    const QFileInfo info(path);
    // A path that does not exist yet is allowed; QSaveFile creates it.
    if (info.exists() && (!info.isFile() || !info.isWritable())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = Bytes();
    // A short write cancels, so the old file stays untouched; only commit renames the temporary
    // file over it.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QByteArray SettingsFile::Bytes() const {
    QByteArray out;
    if (bom_) out += kBom;
    // A file read and not changed gives back exactly its input bytes.
    for (const Line& line : lines_) out += line.text + line.eol;
    return out;
}

void SettingsFile::Parse(const QByteArray& input) {
    lines_.clear();
    modified_ = false;
    bom_ = input.startsWith(kBom);
    // The mark is three bytes long, so three are skipped before splitting.
    const QByteArray text = bom_ ? input.mid(3) : input;
    qsizetype pos = 0;
    // "a\r\nb" gives the line "a" with end "\r\n" and the line "b" with an empty end. Input ending
    // in "\n" adds no empty last line, because pos then reaches the size.
    while (pos < text.size()) {
        const qsizetype nl = text.indexOf('\n', pos);
        if (nl < 0) {
            lines_.append(ClassifyLine(text.mid(pos), {}));
            break;
        }
        qsizetype end = nl;
        QByteArray eol = "\n";
        // Only a CR right before the LF counts as part of the line end; end > pos keeps an empty
        // line from looking at the previous line's byte.
        if (end > pos && text[end - 1] == '\r') {
            --end;
            eol = "\r\n";
        }
        lines_.append(ClassifyLine(text.mid(pos, end - pos), eol));
        pos = nl + 1;
    }
}

SettingsFile::Line SettingsFile::ClassifyLine(QByteArray text, QByteArray eol) {
    Line line;
    line.text = std::move(text);
    line.eol = std::move(eol);
    // The kind is chosen from the trimmed text, while text keeps the original spacing for writing
    // back.
    const QByteArray t = line.text.trimmed();
    if (t.isEmpty()) {
        line.kind = Kind::Blank;
    } else if (t.front() == ';' || t.front() == '#') {
        line.kind = Kind::Comment;
    } else if (t.front() == '[') {
        line.kind = Kind::Section;
        const qsizetype close = t.lastIndexOf(']');
        // "[ GPS ] x" gives the name "GPS"; with no ']' the name is everything after '['. close is
        // never 0, because t starts with '['.
        line.name = (close > 0 ? t.mid(1, close - 1) : t.mid(1)).trimmed();
    } else if (const qsizetype eq = line.text.indexOf('='); eq > 0) {
        line.name = line.text.left(eq).trimmed();
        if (!line.name.isEmpty()) {
            line.kind = Kind::Key;
            // valueAt skips the spaces and tabs after '=', so SetValue can keep the key's name and
            // spacing by keeping the text up to valueAt.
            line.valueAt = eq + 1;
            while (line.valueAt < line.text.size() &&
                   (line.text[line.valueAt] == ' ' || line.text[line.valueAt] == '\t'))
                ++line.valueAt;
        }
    }
    return line;
}

std::optional<SettingsFile::Range> SettingsFile::FindSection(const QByteArray& section) const {
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        // The first section of the name wins; its range runs up to the next section header or the
        // end of the file.
        if (lines_[i].kind != Kind::Section || !SameName(lines_[i].name, section)) continue;
        qsizetype end = i + 1;
        while (end < lines_.size() && lines_[end].kind != Kind::Section) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<qsizetype> SettingsFile::FindKey(const Range& range, const QByteArray& key) const {
    // Only lines inside the section are searched, and the first key of the name is returned, so
    // later duplicates are never read or changed.
    for (qsizetype i = range.header + 1; i < range.end; ++i)
        if (lines_[i].kind == Kind::Key && SameName(lines_[i].name, key)) return i;
    return std::nullopt;
}

QByteArray SettingsFile::NewLineEnd() const {
    for (const Line& line : lines_)
        if (!line.eol.isEmpty()) return line.eol;
    // A file with no line end yet (empty, or one line without an end) gives LF.
    return "\n";
}

bool SettingsFile::Contains(const QString& section, const QString& key) const {
    return Value(section, key).has_value();
}

std::optional<QString> SettingsFile::Value(const QString& section, const QString& key) const {
    const auto range = FindSection(section.toUtf8());
    if (!range) return std::nullopt;
    const auto at = FindKey(*range, key.toUtf8());
    if (!at) return std::nullopt;
    const Line& line = lines_[*at];
    return DecodeValue(line.text.mid(line.valueAt));
}

QString SettingsFile::Value(const QString& section, const QString& key,
                            const QString& fallback) const {
    return Value(section, key).value_or(fallback);
}

int SettingsFile::IntValue(const QString& section, const QString& key, int fallback) const {
    const auto text = Value(section, key);
    if (!text) return fallback;
    // "12" gives 12; "12abc" and "" give the fallback.
    return ParseInt(*text).value_or(fallback);
}

bool SettingsFile::BoolValue(const QString& section, const QString& key, bool fallback) const {
    const auto text = Value(section, key);
    if (!text) return fallback;
    // A number is tried first, so "2" is true and "0" is false; words are compared in lower case,
    // so "Yes" is true and "maybe" gives the fallback.
    if (const auto number = ParseInt(*text)) return *number != 0;
    const QString word = text->toLower();
    if (word == u"true" || word == u"yes" || word == u"on") return true;
    if (word == u"false" || word == u"no" || word == u"off") return false;
    return fallback;
}

void SettingsFile::SetValue(const QString& section, const QString& key, const QString& value) {
    const QByteArray sectionName = section.toUtf8();
    const QByteArray keyName = key.toUtf8();
    const QString text = WithoutLineBreak(value);
    const auto range = FindSection(sectionName);
    if (range) {
        if (const auto at = FindKey(*range, keyName)) {
            Line& line = lines_[*at];
            // Decoded values are compared, so a value that is the same but stored in quotes keeps
            // its line and leaves modified_ unchanged.
            if (DecodeValue(line.text.mid(line.valueAt)) == text) return;
            // Everything after valueAt is replaced, so anything that followed the old value on
            // that line is gone.
            line.text = line.text.left(line.valueAt) + EncodeValue(text);
            modified_ = true;
            return;
        }
    }
    const QByteArray eol = NewLineEnd();
    // The new line goes through ClassifyLine so it gets kind Key and valueAt exactly like a line
    // that was read.
    Line entry = ClassifyLine(keyName + '=' + EncodeValue(text), eol);
    if (range) {
        qsizetype after = range->header;
        // after ends on the section's last line that is not blank or a comment: for "[A]", "x=1",
        // "", ";next", the new key goes right after "x=1".
        for (qsizetype i = range->header + 1; i < range->end; ++i)
            if (lines_[i].kind != Kind::Blank && lines_[i].kind != Kind::Comment) after = i;
        // If that line was the last of the file and had no end, it gets one, so the new entry is
        // not joined onto it.
        if (lines_[after].eol.isEmpty()) lines_[after].eol = eol;
        lines_.insert(after + 1, entry);
    } else {
        if (!lines_.isEmpty()) {
            if (lines_.back().eol.isEmpty()) lines_.back().eol = eol;
            // A blank line separates the new section unless the file already ends with one.
            if (lines_.back().kind != Kind::Blank) lines_.append(ClassifyLine({}, eol));
        }
        lines_.append(ClassifyLine('[' + sectionName + ']', eol));
        lines_.append(entry);
    }
    modified_ = true;
}
