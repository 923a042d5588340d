#include "lib/http/HttpFormDataRequest.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/foundation/Assert.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Uuid.h"

namespace http {
namespace {

// Text inside a part's header: a line break would end the header and let
// the rest make headers (or parts) of its own, so it is escaped as HTML
// forms do; inside a quoted parameter (a field or file name) so is a quote,
// which would end the parameter.
std::string escapedForHeader(const std::string& s, bool inQuotes) {
    std::string out;
    for (char c : s) {
        if (c == '"' && inQuotes)
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string quotedParameter(const std::string& s) { return escapedForHeader(s, true); }

// A part's header value is written as given (a type may carry quoted
// parameters: charset="utf-8"), its line breaks escaped.
std::string headerValue(const std::string& s) { return escapedForHeader(s, false); }

std::string lastPathComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

HttpFormDataRequest::HttpFormDataRequest(const std::optional<net::Url>& url) : HttpRequest(url) {
    setRequestMethod("POST");
}

HttpFormDataRequestRef HttpFormDataRequest::requestWithURL(const std::optional<net::Url>& url) {
    return HttpFormDataRequestRef(new HttpFormDataRequest(url));
}

HttpFormDataRequestRef HttpFormDataRequest::requestWithURL(const std::string& url) {
    return requestWithURL(net::Url::parse(url));
}

void HttpFormDataRequest::addPostValue(const foundation::Value& value, const std::string& key) {
    foundation::MutexGuard lock(formMutex_);
    if (!postData_) postData_.emplace();
    postData_->push_back({key, value.description()});
}

void HttpFormDataRequest::setPostValue(const foundation::Value& value, const std::string& key) {
    {
        foundation::MutexGuard lock(formMutex_);
        if (postData_) std::erase_if(*postData_, [&](const PostValue& v) { return v.key == key; });
    }
    addPostValue(value, key);
}

void HttpFormDataRequest::addFile(const std::string& path, const std::string& key) {
    addFile(path, std::nullopt, std::nullopt, key);
}

void HttpFormDataRequest::addFile(const std::string& path, const std::optional<std::string>& fileName,
                                  const std::optional<std::string>& contentType, const std::string& key) {
    struct stat st {};
    // Only a regular file is a file to send: not a folder, nor a pipe or a
    // device (whose reading could block, or never end).
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        failRequest(makeHttpError(kInternalErrorWhileBuildingRequestType, "No file exists at " + path));
    std::optional<std::string> type = contentType;
    if (!type) type = mimeTypeForFileAtPath(path);
    addData(path, fileName ? *fileName : lastPathComponent(path), type, key);
}

void HttpFormDataRequest::setFile(const std::string& path, const std::string& key) {
    setFile(path, std::nullopt, std::nullopt, key);
}

void HttpFormDataRequest::setFile(const std::string& path, const std::optional<std::string>& fileName,
                                  const std::optional<std::string>& contentType, const std::string& key) {
    {
        foundation::MutexGuard lock(formMutex_);
        if (fileData_) std::erase_if(*fileData_, [&](const FileValue& v) { return v.key == key; });
    }
    addFile(path, fileName, contentType, key);
}

void HttpFormDataRequest::addData(const Bytes& data, const std::string& key) {
    addData(data, std::string("file"), std::nullopt, key);
}

void HttpFormDataRequest::addData(std::variant<Bytes, std::string> data, const std::optional<std::string>& fileName,
                                  const std::optional<std::string>& contentType, const std::string& key) {
    foundation::MutexGuard lock(formMutex_);
    if (!fileData_) fileData_.emplace();
    fileData_->push_back(
        {key, fileName.value_or("file"), contentType.value_or("application/octet-stream"), std::move(data)});
}

void HttpFormDataRequest::setData(const Bytes& data, const std::string& key) {
    setData(data, std::string("file"), std::nullopt, key);
}

void HttpFormDataRequest::setData(std::variant<Bytes, std::string> data, const std::optional<std::string>& fileName,
                                  const std::optional<std::string>& contentType, const std::string& key) {
    {
        foundation::MutexGuard lock(formMutex_);
        if (fileData_) std::erase_if(*fileData_, [&](const FileValue& v) { return v.key == key; });
    }
    addData(std::move(data), fileName, contentType, key);
}

std::optional<std::vector<HttpFormDataRequest::PostValue>> HttpFormDataRequest::postData() const {
    foundation::MutexGuard lock(formMutex_);
    return postData_;
}
void HttpFormDataRequest::setPostData(std::optional<std::vector<PostValue>> values) {
    foundation::MutexGuard lock(formMutex_);
    postData_ = std::move(values);
}
std::optional<std::vector<HttpFormDataRequest::FileValue>> HttpFormDataRequest::fileData() const {
    foundation::MutexGuard lock(formMutex_);
    return fileData_;
}
int HttpFormDataRequest::postFormat() const {
    foundation::MutexGuard lock(formMutex_);
    return postFormat_;
}
void HttpFormDataRequest::setPostFormat(int format) {
    foundation::MutexGuard lock(formMutex_);
    postFormat_ = format;
}
StringEncoding HttpFormDataRequest::stringEncoding() const {
    foundation::MutexGuard lock(formMutex_);
    return stringEncoding_;
}
void HttpFormDataRequest::setStringEncoding(StringEncoding encoding) {
    // An encoding number the library has no name and no conversion for is
    // the caller's mistake; a build that goes on keeps the encoding it had.
    QUENTA_ASSERT(charsetNameForEncoding(encoding).has_value(), "Unknown string encoding for form data");
    if (!charsetNameForEncoding(encoding)) return;
    foundation::MutexGuard lock(formMutex_);
    stringEncoding_ = encoding;
}

// The encoding the body is written in: the chosen one, but UTF-8 for the
// UTF-16 encodings. In UTF-16 every boundary, header line and %-escape would
// be two bytes a character (and each text would start with a byte-order
// mark), so no receiver could find the boundary the Content-Type names in
// ASCII and the whole form would be lost; web forms send UTF-8 in that case
// too.
StringEncoding HttpFormDataRequest::bodyEncoding() const {
    StringEncoding e = stringEncoding();
    return isASCIICompatible(e) ? e : kUTF8StringEncoding;
}

std::string HttpFormDataRequest::charsetName() const { return *charsetNameForEncoding(bodyEncoding()); }

// UTF-8 text in the body's encoding; nullopt when a character has no place
// in it.
std::optional<std::string> HttpFormDataRequest::encodeText(const std::string& text) const {
    return http::encodeText(text, bodyEncoding());
}

std::string HttpFormDataRequest::encodeURL(const std::string& text) const {
    auto encoded = encodeText(text);
    if (!encoded) return "";
    // Form bodies escape '~' as well: only A-Z a-z 0-9 - . _ stay as written.
    std::string out;
    for (char c : foundation::percentEscape(*encoded)) {
        if (c == '~')
            out += "%7E";
        else
            out += c;
    }
    return out;
}

void HttpFormDataRequest::appendPostString(const std::string& text) {
    auto encoded = encodeText(text);
    if (encoded) appendPostData(*encoded);
}

// The key of the first value or file whose name, value, file name or type
// has a character the body's encoding cannot hold; nullopt when all fit.
std::optional<std::string> HttpFormDataRequest::firstUnwritableField(const std::vector<PostValue>& values,
                                                                     const std::vector<FileValue>& files) const {
    for (const auto& v : values)
        if (!encodeText(v.key) || !encodeText(v.value)) return v.key;
    for (const auto& f : files)
        if (!encodeText(f.key) || !encodeText(f.fileName) || !encodeText(f.contentType)) return f.key;
    return std::nullopt;
}

void HttpFormDataRequest::buildPostBody() {
    if (haveBuiltPostBody()) return;
    std::optional<std::vector<PostValue>> values;
    std::optional<std::vector<FileValue>> files;
    int format;
    {
        foundation::MutexGuard lock(formMutex_);
        values = postData_;
        files = fileData_;
        format = postFormat_;
    }
    if (!values && !files) {
        HttpRequest::buildPostBody();
        return;
    }
    // A text the encoding cannot hold would leave a value out, or a part
    // without its name, and the server would take the rest for the whole
    // form: the request fails instead, before anything is sent.
    if (auto key =
            firstUnwritableField(values.value_or(std::vector<PostValue>{}), files.value_or(std::vector<FileValue>{}))) {
        failRequest(makeHttpError(kInternalErrorWhileBuildingRequestType,
                                  "The form field \"" + *key + "\" cannot be written in " + charsetName()));
        return;
    }
    if (files && !files->empty()) setShouldStreamPostDataFromDisk(true);
    if (format == PostFormatURLEncoded)
        buildURLEncodedPostBody();
    else
        buildMultipartFormDataPostBody();
    HttpRequest::buildPostBody();
}

void HttpFormDataRequest::buildURLEncodedPostBody() {
    auto files = fileData();
    if (files && !files->empty()) {
        setPostFormat(PostFormatMultipart);
        buildMultipartFormDataPostBody();
        return;
    }
    addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + charsetName());
    auto values = postData().value_or(std::vector<PostValue>{});
    for (size_t i = 0; i < values.size(); ++i)
        appendPostString(encodeURL(values[i].key) + "=" + encodeURL(values[i].value) +
                         (i + 1 < values.size() ? "&" : ""));
}

void HttpFormDataRequest::buildMultipartFormDataPostBody() {
    std::string boundary = "0xKhTmLbOuNdArY-" + foundation::createUUID();
    addRequestHeader("Content-Type", "multipart/form-data; charset=" + charsetName() + "; boundary=" + boundary);
    auto values = postData().value_or(std::vector<PostValue>{});
    auto files = fileData().value_or(std::vector<FileValue>{});
    std::string separator = "\r\n--" + boundary + "\r\n";
    appendPostString("--" + boundary + "\r\n");
    for (size_t i = 0; i < values.size(); ++i) {
        appendPostString("Content-Disposition: form-data; name=\"" + quotedParameter(values[i].key) + "\"\r\n\r\n");
        appendPostString(values[i].value);
        if (i + 1 < values.size() || !files.empty()) appendPostString(separator);
    }
    for (size_t j = 0; j < files.size(); ++j) {
        const FileValue& f = files[j];
        appendPostString("Content-Disposition: form-data; name=\"" + quotedParameter(f.key) + "\"; filename=\"" +
                         quotedParameter(f.fileName) + "\"\r\n");
        appendPostString("Content-Type: " + headerValue(f.contentType) + "\r\n\r\n");
        if (const auto* path = std::get_if<std::string>(&f.data))
            appendPostDataFromFile(*path);
        else
            appendPostData(std::get<Bytes>(f.data));
        if (j + 1 < files.size()) appendPostString(separator);
    }
    appendPostString("\r\n--" + boundary + "--\r\n");
}

// Every copy of a form request carries the form, whoever asks for it
// (copy() of any request, or copyFormRequest()): a copy made to run the
// request again sends what the original would have.
HttpRequestRef HttpFormDataRequest::makeEmptyCopy() const {
    auto r = requestWithURL(url());
    foundation::MutexGuard lock(formMutex_);
    foundation::MutexGuard theirs(r->formMutex_);  // nobody else has the new request yet
    r->postData_ = postData_;
    r->fileData_ = fileData_;
    r->postFormat_ = postFormat_;
    r->stringEncoding_ = stringEncoding_;
    return r;
}

HttpFormDataRequestRef HttpFormDataRequest::copyFormRequest() const {
    return std::static_pointer_cast<HttpFormDataRequest>(copy());
}

}  // namespace http
