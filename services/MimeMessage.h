#pragma once
// The report mail as MIME text: a plain message with its header lines, the
// multipart message built on it, the writers that turn one part into MIME text
// and the two transfer coders. Every text is a byte string; line ends are CR LF.
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv {

// Part content type numbers.
inline constexpr int MIME_PART_TEXT = 0;
inline constexpr int MIME_PART_FILE = 1;
// Part encodings: 2 is 8-bit text; the file writer always writes Base64.
inline constexpr int MIME_ENCODING_8BIT = 2;
inline constexpr int MIME_ENCODING_BASE64 = 4;
// Methods of CReportMail::EncodeSubject.
// Methods 1 and 2 leave the subject as it is.
inline constexpr int SUBJECT_AS_IS = 2;
inline constexpr int SUBJECT_QUOTED_PRINTABLE = 3;
inline constexpr int SUBJECT_BASE64 = 4;

inline constexpr int kMailWrapColumn = 76;
// The charset of every text this program puts into a mail.
inline constexpr const char* kMailCharset = "UTF-8";

class CTransferCoder {
public:
    virtual ~CTransferCoder() = default;
    virtual std::string Decode(std::string_view text) const = 0;
    virtual std::string Encode(std::string_view bytes) const = 0;
};

// Standard Base64 with "=" padding and no line breaks.
class CBase64TransferCoder : public CTransferCoder {
public:
    std::string Decode(std::string_view text) const override;
    std::string Encode(std::string_view bytes) const override;
};

// The Q form of an encoded word: printable bytes stay, except "=", "?" and "_";
// every other byte (blanks included) becomes "=XX".
class CQPTransferCoder : public CTransferCoder {
public:
    std::string Decode(std::string_view text) const override;
    std::string Encode(std::string_view bytes) const override;
};

// Any bare CR or bare LF becomes CR LF; CR LF pairs stay.
std::string NormalizeLineEnds(std::string_view text);
// The text with every CR and LF removed, for header values and addresses.
std::string WithoutLineBreaks(std::string_view text);

class CPartWriter {
public:
    explicit CPartWriter(int type) : m_nType(type) {}
    virtual ~CPartWriter() = default;
    CPartWriter(const CPartWriter&) = delete;
    CPartWriter& operator=(const CPartWriter&) = delete;

    bool IsType(int type) const { return type == m_nType; }
    // Appends the part's MIME header and encoded content to the body.
    virtual bool AppendPart(const std::string& content, const std::string& parameter, int encoding,
                            int flag, std::string& body) const = 0;
    virtual std::string GetContentType() const = 0;

protected:
    virtual std::string BuildHeader(const std::string& content, const std::string& parameter,
                                    int encoding) const = 0;

private:
    int m_nType;
};

class CTextPartWriter : public CPartWriter {
public:
    explicit CTextPartWriter(int wrapColumn = kMailWrapColumn)
        : CPartWriter(MIME_PART_TEXT), m_nWrapColumn(wrapColumn) {}
    bool AppendPart(const std::string& content, const std::string& parameter, int encoding,
                    int flag, std::string& body) const override;
    std::string GetContentType() const override { return "text/plain"; }

    // Breaks every line longer than the wrap column at its last blank within the
    // column; a word longer than the column stays whole on a line of its own.
    static std::string WrapText(std::string_view text, int wrapColumn);

protected:
    std::string BuildHeader(const std::string& content, const std::string& parameter,
                            int encoding) const override;

private:
    int m_nWrapColumn;
};

class CFilePartWriter : public CPartWriter {
public:
    CFilePartWriter() : CPartWriter(MIME_PART_FILE) {}
    bool AppendPart(const std::string& path, const std::string& parameter, int encoding, int flag,
                    std::string& body) const override;
    std::string GetContentType() const override { return "application/octet-stream"; }

protected:
    std::string BuildHeader(const std::string& path, const std::string& parameter,
                            int encoding) const override;
    // Appends the open file's bytes as Base64 lines of 72 characters.
    virtual void EncodeFile(int fd, std::string& body) const;
};

// The one registry of part writers, living for the whole run. The text and
// file writers are registered once, when it is first used.
class CPartWriterRegistry {
public:
    static CPartWriterRegistry& Instance();

    void Register(std::unique_ptr<CPartWriter> writer);
    // The first registered writer of that content type number; nullptr when none.
    const CPartWriter* Find(int type) const;

private:
    CPartWriterRegistry();

    // Guards m_writers.
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<CPartWriter>> m_writers;
};

struct CMailRecipient {
    std::string Address;
    std::string Name;
};

class CReportMail {
public:
    CReportMail();
    virtual ~CReportMail() = default;
    CReportMail(const CReportMail&) = delete;
    CReportMail& operator=(const CReportMail&) = delete;

    bool AddRecipient(const std::string& address, const std::string& name);
    int GetRecipientCount() const { return static_cast<int>(m_recipients.size()); }
    bool GetRecipient(int index, std::string& address, std::string& name) const;

    // Builds the header text and the final body text.
    void FormatMessage();
    bool EncodeSubject(int keepFlag, int method);

    std::string m_strSenderName;
    std::string m_strSenderAddress;
    std::string m_strSubject;
    std::string m_strMailer;
    std::string m_strHeader;
    std::time_t m_tDate = 0;
    std::string m_strBody;
    int m_nWrapColumn = kMailWrapColumn;

protected:
    virtual void BuildHeader();
    virtual void PrepareBody();
    virtual void EndHeader() { m_strHeader += "\r\n"; }
    virtual void ClearHeader() { m_strHeader.clear(); }
    virtual void AddHeaderLine(const std::string& line) { m_strHeader += line + "\r\n"; }

private:
    std::vector<CMailRecipient> m_recipients;
};

struct CMailPart {
    int Encoding = MIME_ENCODING_8BIT;
    int ContentType = MIME_PART_TEXT;
    std::string Parameter;
    int Flag = 0;
    std::string Content; // the text itself, or the file's path
};

class CMultipartMail : public CReportMail {
public:
    // `now` stamps the boundary; 0 takes the current time.
    explicit CMultipartMail(std::time_t now = 0);

    bool AddPart(const std::string& content, int contentType, const std::string& parameter,
                 int encoding, int flag);

    const std::string& GetBoundary() const { return m_strBoundary; }

    std::string m_strPreamble = "This is a multi-part message in MIME format.";
    std::string m_strContentType = "multipart/mixed";

protected:
    void BuildHeader() override;
    void PrepareBody() override;
    virtual void AppendParts();

private:
    std::string m_strBoundary;
    std::vector<CMailPart> m_parts;
};

// "Sun, 05 Sep 2004 17:05:09 +0900": the local time with its offset from UTC.
std::string FormatMailDate(std::time_t time);
// strftime of the local time.
std::string FormatLocalTime(std::time_t time, const char* format);

} // namespace bv
