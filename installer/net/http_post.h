// Forms sent by HTTP POST as multipart/form-data (the crash report's "Inform
// Us"), through the one client of http_get.h.
#pragma once

#include "core/collections.h"
#include "core/string.h"
#include "installer/net/http_get.h"
#include "installer/support/crash_report.h"

namespace cavalon {

struct HttpFormField {
  const char* name;
  String value;  // UTF-8
};

// The request of a form: content type "multipart/form-data; boundary=..."
// and the body, one part per field (text/plain, UTF-8). The boundary occurs
// in no value. Example: {"a", "1"} with the boundary "B" gives
// "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n
//  Content-Type: text/plain; charset=utf-8\r\n\r\n1\r\n--B--\r\n".
HttpRequest multipart_form_request(const HttpFormField* fields, int count);

[[nodiscard]] bool http_post_form(const wchar_t* url, const HttpFormField* fields, int count,
                                  uint32_t timeout_ms = kHttpTimeoutMs);

// The crash report's sender (crash_report.h): the fields "from", "body",
// "subject" and "headers".
bool post_crash_report(const wchar_t* url, const CrashReportForm& form);

}  // namespace cavalon
