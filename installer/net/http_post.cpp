/*
 * Builds a multipart form in memory and sends it through http_send() as one POST. The boundary is
 * settled against the values first, because the content type and the lines around the parts must
 * carry the same one.
 */
#include "installer/net/http_post.h"

namespace cavalon {
namespace {

// One value containing the boundary is enough to refuse it; without fields it fits.
bool boundary_fits(const String& boundary, const HttpFormField* fields, int count) {
  for (int i = 0; i < count; ++i)
    if (fields[i].value.contains(boundary.bytes())) return false;
  return true;
}

}  // namespace

HttpRequest multipart_form_request(const HttpFormField* fields, int count) {
  // A report may quote anything, even an earlier request: a boundary found
  // in a value would cut that value short, so another one is taken.
  String boundary("----CavalonSetupFormBoundary");
  // Numbers are tried from 1 upwards. A value quoting a form that used number 1 also contains the
  // unnumbered boundary, so both are refused and number 2 is taken.
  for (unsigned n = 1; !boundary_fits(boundary, fields, count); ++n)
    boundary = String::format("----CavalonSetupFormBoundary%u", n);
  HttpRequest request;
  request.method = "POST";
  request.contentType = String::format("multipart/form-data; boundary=%s", boundary.bytes());
  for (int i = 0; i < count; ++i) {
    request.body.append_format(
        "--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n",
        boundary.bytes(), fields[i].name);
    request.body.append(fields[i].value.bytes(), fields[i].value.length()).append("\r\n");
  }
  request.body.append_format("--%s--\r\n", boundary.bytes());
  return request;
}

bool http_post_form(const wchar_t* url, const HttpFormField* fields, int count, uint32_t timeout_ms) {
  return http_send(url, multipart_form_request(fields, count), nullptr, timeout_ms);
}

bool post_crash_report(const wchar_t* url, const CrashReportForm& form) {
  const HttpFormField fields[] = {
      {"from", form.from}, {"body", form.body}, {"subject", form.subject}, {"headers", form.headers}};
  return http_post_form(url, fields, int(sizeof fields / sizeof fields[0]));
}

}  // namespace cavalon
