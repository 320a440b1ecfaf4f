/*
 * Builds the report mail's text: Base64 and quoted-printable coders, CR LF normalization and
 * column wrapping for text, part writers that turn a text or a file into one MIME part, a
 * process-wide registry that finds a writer by part type, and the plain and multipart mail
 * classes. FormatMessage runs ClearHeader, BuildHeader, EndHeader and then PrepareBody.
 * CMultipartMail adds the MIME header lines in its BuildHeader. Its PrepareBody turns the plain
 * body into the leading text part, then rebuilds the body as preamble, one boundary-delimited
 * section per part written by the registry's writer, and the closing boundary.
 */
#include "services/MimeMessage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

namespace bv {
namespace {

// A character's index here is its 6-bit value; Decode maps back with find, so any character
// outside this alphabet is skipped.
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 54 bytes make one Base64 line of 72 characters.
constexpr std::size_t kFileBlockBytes = 54;

bool EndsWithCrLf(const std::string& text) {
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Appends one line (no line end inside) wrapped at the column: once more than
// `column` characters have been counted, the line is broken at its last blank
// so far, the character being counted included. The CR LF that ends the line
// before is counted too, as `already`; a piece after an inserted break starts
// from nothing. TRUE when a break fell among the line's trailing blanks, so
// that nothing of the line is left after it.
bool WrapLine(std::string_view line, std::size_t column, std::size_t already, std::string& out) {
    // Counting starts at column + 1 less what the previous line end already used; min keeps the
    // result at least 1. Example: column 10 and already 0 give 11, and "aaaa bbbb cccc" (14) is
    // cut at the blank at index 9, giving "aaaa bbbb", CR LF, then "cccc", and the function
    // returns FALSE.
    std::size_t counted = column + 1 - std::min(already, column);
    bool broken = false;
    while (line.size() > counted) {
        std::size_t start = 0;
        // Leading blanks are skipped so that an indent's own blanks are never chosen as a cut that
        // would leave only blanks on the left.
        while (start < line.size() && IsBlank(line[start]))
            ++start;
        // The last blank that leaves text on the left.
        std::size_t cut = std::string_view::npos;
        // The search runs backwards from the counted position, or from the last character when the
        // line is shorter, and stops before `start`.
        for (std::size_t i = std::min(counted, line.size() - 1); i > start; --i)
            if (line[i] == ' ') {
                cut = i;
                break;
            }
        if (cut == std::string_view::npos) {
            // A word longer than the column: it stays whole, broken after it.
            cut = line.find(' ', counted);
            if (cut == std::string_view::npos)
                break;
        }
        std::string_view left = line.substr(0, cut);
        // Blanks on both sides of the cut are dropped, so a break never leaves trailing blanks or
        // indents the next piece.
        while (!left.empty() && IsBlank(left.back()))
            left.remove_suffix(1);
        out.append(left);
        out += "\r\n";
        line.remove_prefix(cut);
        while (!line.empty() && IsBlank(line.front()))
            line.remove_prefix(1);
        // A piece after an inserted break has no CR LF before it, so it gets the full column + 1.
        counted = column + 1;
        broken = true;
    }
    out.append(line);
    // TRUE only when a break was inserted and the blanks shed after it used up the rest of the
    // line.
    return broken && line.empty();
}

} // namespace

// ---- transfer coders

std::string CBase64TransferCoder::Encode(std::string_view bytes) const {
    std::string out;
    // Four characters for each started group of three bytes, padding included.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    // One leftover byte gives two characters and "=="; two give three characters and "=". Example:
    // "M" (0x4D) encodes as "TQ==".
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string CBase64TransferCoder::Decode(std::string_view text) const {
    std::string out;
    // Each alphabet character adds 6 bits and a byte is emitted as soon as 8 are held; bits left
    // over at the end are dropped. Example: "TQ==" gives 19 and 16, and after the second the byte
    // (1232 >> 4) = 77 = 'M' comes out.
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        std::size_t value = kBase64Alphabet.find(c);
        if (value == std::string_view::npos)
            continue; // padding, line ends and anything foreign
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string CQPTransferCoder::Encode(std::string_view bytes) const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        // Only printable ASCII other than '=', '?' and '_' passes; every other byte, the blank
        // included, becomes "=XX" with upper-case hex, so a blank gives "=20".
        if (byte >= 0x21 && byte <= 0x7E && byte != '=' && byte != '?' && byte != '_') {
            out += c;
        } else {
            out += '=';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string CQPTransferCoder::Decode(std::string_view text) const {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // '=' is decoded only when two hex digits follow; otherwise it is copied as it stands, and
        // '_' becomes a blank.
        if (text[i] == '=' && i + 2 < text.size()) {
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i] == '_' ? ' ' : text[i];
    }
    return out;
}

std::string NormalizeLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A lone CR, a lone LF and a CR LF each become one CR LF, so "a\r\n\nb" gives
        // "a\r\n\r\nb".
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string WithoutLineBreaks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

// ---- part writers

std::string CTextPartWriter::WrapText(std::string_view text, int wrapColumn) {
    std::string out;
    // A wrap column of zero or less falls back to kMailWrapColumn.
    auto column = static_cast<std::size_t>(wrapColumn > 0 ? wrapColumn : kMailWrapColumn);
    // The CR and the LF before a line are two of its counted characters.
    std::size_t already = 0;
    for (;;) {
        // The text is taken one CR LF-ended line at a time; the last piece (end is npos) is the
        // rest of the text.
        std::size_t end = text.find("\r\n");
        const bool brokenAtItsEnd = WrapLine(text.substr(0, end), column, already, out);
        already = 2;
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 2);
        if (brokenAtItsEnd) {
            // The piece after that break begins at the line's own end: the
            // white space it sheds takes the line end, and any empty lines
            // and indent after it, and the next text goes on as that piece.
            while (!text.empty() &&
                   (IsBlank(text.front()) || text.front() == '\r' || text.front() == '\n'))
                text.remove_prefix(1);
            already = 0;
            continue;
        }
        // The line end is put back only when the line was not broken among its own trailing
        // blanks.
        out += "\r\n";
    }
    return out;
}

std::string CTextPartWriter::BuildHeader(const std::string&, const std::string& parameter,
                                         int encoding) const {
    std::string header = "Content-Type: " + GetContentType() + parameter + "\r\n";
    header += "Content-Transfer-Encoding: ";
    // Only MIME_ENCODING_8BIT is declared as 8Bit; every other value is declared 7Bit, and the
    // content is not coded either way.
    header += encoding == MIME_ENCODING_8BIT ? "8Bit" : "7Bit";
    header += "\r\n\r\n";
    return header;
}

bool CTextPartWriter::AppendPart(const std::string& content, const std::string& parameter,
                                 int encoding, int, std::string& body) const {
    body += BuildHeader(content, parameter, encoding);
    // Line ends are normalized before wrapping, because WrapText splits only at CR LF.
    body += WrapText(NormalizeLineEnds(content), m_nWrapColumn);
    return true;
}

namespace {
std::string FileNameOf(const std::string& path) {
    // The file name is what follows the last '/', or the whole path when there is none.
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

std::string CFilePartWriter::BuildHeader(const std::string& path, const std::string&, int) const {
    // Line breaks are removed from the name so that a file name cannot add header lines.
    std::string name = WithoutLineBreaks(FileNameOf(path));
    std::string header = "Content-Type: " + GetContentType() + "; file=" + name + "\r\n";
    header += "Content-Transfer-Encoding: base64\r\n";
    header += "Content-Disposition: attachment; filename=" + name + "\r\n";
    header += "\r\n";
    return header;
}

void CFilePartWriter::EncodeFile(int fd, std::string& body) const {
    // Every 54-byte block is a multiple of three, so only the last, short block can carry '='
    // padding.
    std::array<char, kFileBlockBytes> block{};
    bool first = true;
    for (;;) {
        std::size_t filled = 0;
        while (filled < block.size()) {
            // The inner loop fills the block across short reads and retries EINTR; an error or end
            // of file (got <= 0) ends it.
            ssize_t got = ::read(fd, block.data() + filled, block.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        // An empty file still gives its one (empty) line.
        if (filled > 0 || first) {
            body += CBase64TransferCoder().Encode(std::string_view(block.data(), filled));
            body += "\r\n";
        }
        first = false;
        // A short block means end of file or a read error. A file of exactly 54 × k bytes reads
        // one more empty block, which is not written because `first` is already false.
        if (filled != block.size())
            break;
    }
    body += "\r\n";
}

bool CFilePartWriter::AppendPart(const std::string& path, const std::string& parameter,
                                 int encoding, int, std::string& body) const {
    // An empty path or a file that cannot be opened gives FALSE before anything is appended to the
    // body.
    if (path.empty())
        return false;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    body += BuildHeader(path, parameter, encoding);
    EncodeFile(fd.get(), body);
    return true;
}

// ---- registry

CPartWriterRegistry::CPartWriterRegistry() {
    // The two built-in writers come first, and Find returns the first writer whose IsType matches,
    // so a writer registered later for the same type is never chosen.
    m_writers.push_back(std::make_unique<CTextPartWriter>(kMailWrapColumn));
    m_writers.push_back(std::make_unique<CFilePartWriter>());
}

CPartWriterRegistry& CPartWriterRegistry::Instance() {
    static CPartWriterRegistry registry;
    return registry;
}

void CPartWriterRegistry::Register(std::unique_ptr<CPartWriter> writer) {
    if (!writer)
        return;
    // The lock keeps Register and Find from touching m_writers at the same time.
    std::scoped_lock lock(m_lock);
    m_writers.push_back(std::move(writer));
}

const CPartWriter* CPartWriterRegistry::Find(int type) const {
    std::scoped_lock lock(m_lock);
    for (const auto& writer : m_writers)
        if (writer->IsType(type))
            return writer.get();
    return nullptr;
}

// ---- messages

std::string FormatLocalTime(std::time_t time, const char* format) {
    std::tm local{};
    localtime_r(&time, &local);
    char text[128];
    std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

std::string FormatMailDate(std::time_t time) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&time, &local);
    // tm_gmtoff is seconds east of UTC; in minutes it prints as ±HHMM. Example: 19800 s gives 330
    // minutes and "+0530".
    long offset = local.tm_gmtoff / 60;
    char sign = offset >= 0 ? '+' : '-';
    if (offset < 0)
        offset = -offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                  offset / 60, offset % 60);
    return text;
}

CReportMail::CReportMail() : m_strMailer(res::LoadString(ids::kProductName)) {}

bool CReportMail::AddRecipient(const std::string& address, const std::string& name) {
    m_recipients.push_back({address, name});
    return true;
}

bool CReportMail::GetRecipient(int index, std::string& address, std::string& name) const {
    // Out-of-range indexes return FALSE and leave both outputs as they were.
    if (index < 0 || index >= GetRecipientCount())
        return false;
    address = m_recipients[static_cast<std::size_t>(index)].Address;
    name = m_recipients[static_cast<std::size_t>(index)].Name;
    return true;
}

void CReportMail::FormatMessage() {
    ClearHeader();
    BuildHeader();
    EndHeader();
    PrepareBody();
}

bool CReportMail::EncodeSubject(int keepFlag, int method) {
    // Method 1 and SUBJECT_AS_IS leave the subject untouched.
    if (method == 1 || method == SUBJECT_AS_IS)
        return true;
    std::string encoded;
    if (method == SUBJECT_QUOTED_PRINTABLE)
        encoded = CQPTransferCoder().Encode(m_strSubject);
    else if (method == SUBJECT_BASE64)
        encoded = CBase64TransferCoder().Encode(m_strSubject);
    // With keepFlag 0 the subject becomes an encoded word: "=?", the charset, "?Q?" for
    // quoted-printable and "?B?" otherwise, the coded text, "?=".
    if (keepFlag == 0)
        m_strSubject = std::string("=?") + kMailCharset +
                       (method == SUBJECT_QUOTED_PRINTABLE ? "?Q?" : "?B?") + encoded + "?=";
    return true;
}

void CReportMail::BuildHeader() {
    // Header values never carry a line break: a name from outside cannot add lines.
    std::string from = "From: ";
    if (m_strSenderName.empty())
        from += WithoutLineBreaks(m_strSenderAddress);
    else
        from +=
            WithoutLineBreaks(m_strSenderName) + "<" + WithoutLineBreaks(m_strSenderAddress) + ">";
    AddHeaderLine(from);

    std::string to = "To: ";
    for (std::size_t i = 0; i < m_recipients.size(); ++i) {
        if (i > 0)
            to += ", ";
        // Each recipient is written as Name<Address>, even when the name is empty, and recipients
        // are joined with ", ".
        to += WithoutLineBreaks(m_recipients[i].Name) + "<" +
              WithoutLineBreaks(m_recipients[i].Address) + ">";
    }
    AddHeaderLine(to);

    // The Date header takes the time at which the header is built, not the time at which the mail
    // was made.
    m_tDate = std::time(nullptr);
    AddHeaderLine("Date: " + FormatMailDate(m_tDate));
    AddHeaderLine("Subject: " + WithoutLineBreaks(m_strSubject));
    AddHeaderLine("X-Mailer: " + WithoutLineBreaks(m_strMailer));
}

void CReportMail::PrepareBody() {
    // The body is made to end with CR LF.
    if (!EndsWithCrLf(m_strBody))
        m_strBody += "\r\n";
}

CMultipartMail::CMultipartMail(std::time_t now) {
    // A time of 0 means now; the boundary holds the local time to the second.
    if (now == 0)
        now = std::time(nullptr);
    m_strBoundary =
        "MAIL_Boundary_String_" + FormatLocalTime(now, "%Y%m%d%H%M%S") + "_made_by_a_ru_mek:)";
}

bool CMultipartMail::AddPart(const std::string& content, int contentType,
                             const std::string& parameter, int encoding, int flag) {
    // Blanks and line ends are trimmed from the content. Text parts go to the front, so the body
    // text comes before the attachments; of several text parts, the one added last comes first.
    CMailPart part{encoding, contentType, parameter, flag, TrimBlanks(content, kBlanksAndLineEnds)};
    if (contentType == MIME_PART_TEXT)
        m_parts.insert(m_parts.begin(), std::move(part));
    else
        m_parts.push_back(std::move(part));
    return true;
}

void CMultipartMail::BuildHeader() {
    CReportMail::BuildHeader();
    AddHeaderLine("MIME-Version: 1.0");
    AddHeaderLine("Content-Type: " + m_strContentType + "; boundary=\"" + m_strBoundary + "\"");
}

void CMultipartMail::PrepareBody() {
    // A non-empty plain body becomes an 8-bit text part carrying the mail's charset, placed first
    // among the parts.
    if (!m_strBody.empty())
        AddPart(m_strBody, MIME_PART_TEXT, std::string("; charset=") + kMailCharset,
                MIME_ENCODING_8BIT, 0);
    // The body is rebuilt from the preamble, so the old text survives only as that part.
    m_strBody = m_strPreamble + "\r\n\r\n";
    AppendParts();
    if (!EndsWithCrLf(m_strBody))
        m_strBody += "\r\n";
    // The closing boundary ends in "--" and follows a CR LF.
    m_strBody += "--" + m_strBoundary + "--\r\n";
    CReportMail::PrepareBody();
}

void CMultipartMail::AppendParts() {
    const CPartWriterRegistry& registry = CPartWriterRegistry::Instance();
    for (const CMailPart& part : m_parts) {
        const CPartWriter* writer = registry.Find(part.ContentType);
        // A part whose type has no writer is left out without a trace.
        if (!writer)
            continue;
        if (!EndsWithCrLf(m_strBody))
            m_strBody += "\r\n\r\n";
        m_strBody += "--" + m_strBoundary + "\r\n";
        writer->AppendPart(part.Content, part.Parameter, part.Encoding, part.Flag, m_strBody);
    }
}

} // namespace bv
