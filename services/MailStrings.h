#pragma once
// String-table ids of the mail report's texts (resources/strings/mail.inc).

namespace bv {

// The program's name, edition and version.
inline constexpr unsigned IDS_PRODUCT_NAME = 128;
inline constexpr unsigned IDS_MAIL_FAIL_SERVER = 62101;
inline constexpr unsigned IDS_MAIL_FAIL_RECEIVER = 62102;
inline constexpr unsigned IDS_MAIL_FAIL_SENDER = 62103;
inline constexpr unsigned IDS_MAIL_ERROR_LINE = 62104;
inline constexpr unsigned IDS_MAIL_SENT = 62105;

} // namespace bv
