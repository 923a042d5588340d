// HttpRequest: request bodies kept in files or compressed, replies written
// to files (with resume), and the temporary files of both.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/http/HttpDataCompressor.h"
#include "lib/http/HttpInputStream.h"
#include "lib/http/HttpRequest.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Log.h"
#include "platform/net/NetError.h"

namespace http {
namespace {

constexpr size_t kCopyFileChunk = 262144;

std::string temporaryDirectory() {
    const char* t = std::getenv("TMPDIR");
    std::string dir = t && *t ? t : "/tmp";
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A new empty file of the temporary directory, made for us alone (never an
// existing file, mode 0600). The open file, or nullptr; `path` receives its name.
FILE* createTemporaryFile(std::string& path) {
    std::string name = temporaryDirectory() + "/HttpRequest-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) return nullptr;
    path = buf.data();
    FILE* f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
}

// `why`, when given, says it better than the error number (a pipe where a
// file was expected).
HttpErrorRef posixError(int err, const std::string& path, const std::string& why = "") {
    return HttpError::make(net::kPosixDomain, err, (why.empty() ? std::string(std::strerror(err)) : why) + ": " + path);
}

HttpErrorRef attributesError(const std::string& path, int err) {
    return makeHttpError(kFileManagementError, "Failed to get attributes for file at path '" + path + "'",
                         posixError(err, path));
}

bool fileSize(const std::string& path, uint64_t& size, int& err) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        err = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
        return false;
    }
    size = uint64_t(st.st_size);
    return true;
}

bool writeAll(FILE* f, const uint8_t* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

// Copies `from` to `to` whole: false (errno set) when a byte could not be
// read or written.
bool copyWholeFile(const std::string& from, const std::string& to) {
    FILE* in = foundation::openRegularFileStream(from);
    if (!in) return false;
    FILE* out = foundation::createFileStream(to);
    bool ok = out != nullptr;
    Bytes chunk(kCopyFileChunk);
    while (ok) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n == 0) {
            ok = !std::ferror(in);
            break;
        }
        ok = writeAll(out, chunk.data(), n);
    }
    int err = errno;
    std::fclose(in);
    if (out && std::fclose(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    errno = err;
    return ok;
}

// Moves a file, also to another file system (the temporary folder often is
// one): there it is copied beside the destination, which it then replaces
// whole. False, with errno, when it could not be moved; `to` is then as it was.
bool moveFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    const std::string copy = to + ".moving";
    if (!copyWholeFile(from, copy) || std::rename(copy.c_str(), to.c_str()) != 0) {
        int err = errno;
        ::unlink(copy.c_str());
        errno = err;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

}  // namespace

// ---- accessors ----------------------------------------------------------------

bool HttpRequest::shouldCompressRequestBody() const {
    foundation::RecursiveGuard lock(partsLock_);
    return settings_.shouldCompressRequestBody;
}
void HttpRequest::setShouldCompressRequestBody(bool on) {
    foundation::RecursiveGuard lock(partsLock_);
    settings_.shouldCompressRequestBody = on;
}
std::optional<std::string> HttpRequest::compressedPostBodyFilePath() const {
    foundation::RecursiveGuard lock(partsLock_);
    return message_.compressedBodyFilePath;
}
std::optional<std::string> HttpRequest::temporaryUncompressedDataDownloadPath() const {
    foundation::RecursiveGuard lock(partsLock_);
    return response_.temporaryUncompressedDataDownloadPath;
}
void HttpRequest::setTemporaryUncompressedDataDownloadPath(std::optional<std::string> path) {
    foundation::RecursiveGuard lock(partsLock_);
    response_.temporaryUncompressedDataDownloadPath = std::move(path);
}
std::shared_ptr<const net::TlsIdentity> HttpRequest::clientCertificateIdentity() const {
    foundation::RecursiveGuard lock(partsLock_);
    return settings_.connection.clientCertificateIdentity;
}
void HttpRequest::setClientCertificateIdentity(std::shared_ptr<const net::TlsIdentity> identity) {
    foundation::RecursiveGuard lock(partsLock_);
    settings_.connection.clientCertificateIdentity = std::move(identity);
}
std::vector<std::shared_ptr<const net::TlsCertificate>> HttpRequest::clientCertificates() const {
    foundation::RecursiveGuard lock(partsLock_);
    return settings_.connection.clientCertificates;
}
void HttpRequest::setClientCertificates(std::vector<std::shared_ptr<const net::TlsCertificate>> certificates) {
    foundation::RecursiveGuard lock(partsLock_);
    settings_.connection.clientCertificates = std::move(certificates);
}

// ---- the body -----------------------------------------------------------------

void HttpRequest::setupPostBody() {
    if (shouldStreamPostDataFromDisk()) {
        if (!postBodyFilePath()) {
            std::string path;
            message_.bodyWriteStream = createTemporaryFile(path);
            if (message_.bodyWriteStream) {
                setPostBodyFilePath(path);
                message_.madeTemporaryBodyFile = true;
            }
        }
        if (!message_.bodyWriteStream) {
            auto path = postBodyFilePath();
            std::string why;
            if (path)
                message_.bodyWriteStream = foundation::createFileStream(*path, foundation::WriteMode::Replace, &why);
            if (!message_.bodyWriteStream && !message_.bodyError)
                message_.bodyError =
                    makeHttpError(kFileManagementError,
                                  "Failed to write the request body to file at path '" + path.value_or("") + "'",
                                  posixError(errno, path.value_or(""), why));
        }
    }
}

void HttpRequest::noteBodyFileError(const std::string& message, const std::string& path, int err) {
    if (!message_.bodyError)
        message_.bodyError = makeHttpError(kFileManagementError, message + " '" + path + "'", posixError(err, path));
}

void HttpRequest::writeToBodyFile(const uint8_t* data, size_t length) {
    if (!message_.bodyWriteStream || writeAll(message_.bodyWriteStream, data, length)) return;
    noteBodyFileError("Failed to write the request body to file at path", postBodyFilePath().value_or(""),
                      errno ? errno : EIO);
}

void HttpRequest::appendPostDataFromFile(const std::string& path) {
    foundation::RecursiveGuard lock(partsLock_);
    setupPostBody();
    // Only a regular file: a pipe would hold the caller, a device never end.
    FILE* in = foundation::openRegularFileStream(path);
    if (!in) {
        noteBodyFileError("Failed to read file at path", path, errno);
        return;
    }
    Bytes chunk(kCopyFileChunk);
    while (true) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n == 0) {
            if (std::ferror(in)) noteBodyFileError("Failed to read file at path", path, errno ? errno : EIO);
            break;
        }
        noteBodyAdded();
        if (shouldStreamPostDataFromDisk())
            writeToBodyFile(chunk.data(), n);
        else
            message_.postBody.insert(message_.postBody.end(), chunk.begin(), chunk.begin() + long(n));
    }
    std::fclose(in);
}

bool HttpRequest::buildSpecialPostBody() {
    std::optional<std::string> bodyPath = postBodyFilePath();
    if (!bodyPath && !settings_.shouldCompressRequestBody) return false;
    if (bodyPath) {
        if (message_.bodyWriteStream) {
            // What the file still buffers is written out now: a write that
            // fails here leaves the body short.
            if (std::fclose(message_.bodyWriteStream) != 0)
                noteBodyFileError("Failed to write the request body to file at path", *bodyPath, errno ? errno : EIO);
            message_.bodyWriteStream = nullptr;
            if (message_.bodyError) {
                failWithError(message_.bodyError);
                return true;
            }
        }
        std::string measured = *bodyPath;
        // Only a regular file is sent (nor compressed): a pipe or a device
        // could block the request's thread or never end.
        uint64_t unused = 0;
        int notAFile = 0;
        if (!fileSize(*bodyPath, unused, notAFile) && notAFile == EINVAL) {
            failWithError(attributesError(*bodyPath, notAFile));
            return true;
        }
        if (settings_.shouldCompressRequestBody) {
            if (!message_.compressedBodyFilePath) {
                std::string path;
                FILE* f = createTemporaryFile(path);
                if (f) std::fclose(f);
                HttpErrorRef error;
                if (!f || !HttpDataCompressor::compressDataFromFile(*bodyPath, path, &error)) {
                    if (f) ::unlink(path.c_str());
                    failWithError(error ? error : attributesError(path, errno));
                    return true;
                }
                message_.compressedBodyFilePath = path;
            }
            measured = *message_.compressedBodyFilePath;
        }
        int err = 0;
        if (!fileSize(measured, message_.postLength, err)) {
            failWithError(attributesError(measured, err));
            return true;
        }
    } else {
        auto compressed = HttpDataCompressor::compressData(message_.postBody);
        if (!compressed) {
            failWithError(compressed.error());
            return true;
        }
        message_.compressedBody = std::move(*compressed);
        message_.postLength = message_.compressedBody.size();
    }
    finishBuiltPostBody();
    return true;
}

bool HttpRequest::addBodyAndRangeHeaders() {
    if (!message_.headers) message_.headers.emplace();
    if (settings_.shouldCompressRequestBody) (*message_.headers)["Content-Encoding"] = "gzip";
    if (!updatePartialDownloadSize()) return false;
    if (progress_.partialDownloadSize > 0)
        (*message_.headers)["Range"] = "bytes=" + std::to_string(progress_.partialDownloadSize) + "-";
    return true;
}

std::shared_ptr<net::HttpReadStream> HttpRequest::makeReadStream() {
    std::shared_ptr<net::InputStream> body;
    if (shouldStreamPostDataFromDisk() && postBodyFilePath()) {
        std::string path = message_.compressedBodyFilePath ? *message_.compressedBodyFilePath : *postBodyFilePath();
        if (::access(path.c_str(), F_OK) == 0) body = HttpInputStream::inputStreamWithFileAtPath(path, this);
        if (!body) return nullptr;
    } else if (!message_.postBody.empty()) {
        body = HttpInputStream::inputStreamWithData(
            settings_.shouldCompressRequestBody && !message_.compressedBody.empty() ? message_.compressedBody
                                                                                    : message_.postBody,
            this);
    }
    if (!body) return net::HttpReadStream::create(*message_.httpMessage);
    return net::HttpReadStream::createStreamed(*message_.httpMessage, body, message_.postLength);
}

// ---- downloads to files -----------------------------------------------------------

bool HttpRequest::writeDownloadBytes(const uint8_t* bytes, size_t length, const Bytes* inflated) {
    std::string why;  // why a file named for the download was refused
    auto openStream = [&](std::optional<std::string> path, bool inflatedFile) REQUIRES(partsLock_) -> FILE* {
        bool append = false;
        if (run_.allowResumeForFileDownloads && message_.headers && message_.headers->count("Range")) {
            append = replyContinuesAt(progress_.partialDownloadSize);
            if (!append && !inflatedFile && progress_.partialDownloadSize > 0) {
                // The server sent the whole file again: the size announced
                // (by this request, or for it by its HEAD request) counted
                // the partial file, which is now written over.
                if (progress_.partialSizeAnnounced > 0)
                    incrementDownloadSizeBy(-int64_t(progress_.partialSizeAnnounced));
                progress_.partialSizeAnnounced = 0;
                progress_.partialDownloadSize = 0;
            }
        }
        if (!path) {
            std::string made;
            FILE* f = createTemporaryFile(made);
            if (inflatedFile)
                response_.temporaryUncompressedDataDownloadPath = made;
            else
                adjustSetting(&HttpRequestSettings::temporaryFileDownloadPath, made);
            return f;
        }
        return foundation::createFileStream(
            *path, append ? foundation::WriteMode::Append : foundation::WriteMode::Replace, &why);
    };
    auto refused = [&](const std::optional<std::string>& path) REQUIRES(partsLock_) {
        const int err = errno ? errno : EIO;
        failDownload(makeHttpError(kFileManagementError, "Failed to write the download file",
                                   posixError(err, path.value_or(""), why)));
        return false;
    };
    if (!response_.downloadFile) {
        response_.downloadFile = openStream(run_.temporaryFileDownloadPath, false);
        if (!response_.downloadFile) return refused(run_.temporaryFileDownloadPath);
    }
    bool ok = writeAll(response_.downloadFile, bytes, length);
    if (ok && inflated) {
        if (!response_.inflatedDownloadFile) {
            response_.inflatedDownloadFile = openStream(response_.temporaryUncompressedDataDownloadPath, true);
            if (!response_.inflatedDownloadFile) return refused(response_.temporaryUncompressedDataDownloadPath);
        }
        ok = response_.inflatedDownloadFile &&
             writeAll(response_.inflatedDownloadFile, inflated->data(), inflated->size());
    }
    if (!ok) {
        failDownload(downloadWriteError(errno ? errno : EIO));
        return false;
    }
    return true;
}

// The stream stops and the files of the download go (unless it may resume).
void HttpRequest::failDownload(HttpErrorRef error) {
    cancelLoad();
    failWithError(std::move(error));
}

void HttpRequest::cutBackPartialFile() {
    closeDownloadFiles();
    if (auto partial = run_.temporaryFileDownloadPath)
        if (::truncate(partial->c_str(), off_t(progress_.partialDownloadSize)) != 0)
            foundation::log("http request: the partial download ", *partial, " could not be cut back to ",
                            progress_.partialDownloadSize, " bytes: ", std::strerror(errno));
}

void HttpRequest::failResumedBody(HttpErrorRef error) {
    cutBackPartialFile();
    failDownload(std::move(error));
}

HttpErrorRef HttpRequest::downloadWriteError(int err) const {
    return makeHttpError(kFileManagementError, "Failed to write the download file",
                         posixError(err, run_.temporaryFileDownloadPath.value_or("")));
}

// Closing writes out what the files still buffer: the error number of a
// write that failed then (a full disk), else 0.
int HttpRequest::closeDownloadFiles() {
    int err = 0;
    for (FILE** file : {&response_.downloadFile, &response_.inflatedDownloadFile}) {
        if (*file && std::fclose(*file) != 0 && !err) err = errno ? errno : EIO;
        *file = nullptr;
    }
    return err;
}

bool HttpRequest::removeFileAtPath(const std::string& path, foundation::ErrorRef* error) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    int err = errno;
    if (error)
        *error =
            makeHttpError(kFileManagementError, "Failed to delete file at path '" + path + "'", posixError(err, path));
    return false;
}

bool HttpRequest::finishDownloadFile(foundation::ErrorRef* error) {
    auto temporary = run_.temporaryFileDownloadPath;
    auto destination = run_.downloadDestinationPath;
    if (int err = closeDownloadFiles()) {
        // A file that could not be written out is not the reply: it goes,
        // unless the download may resume from it.
        if (error) *error = downloadWriteError(err);
        removeTemporaryDownloadFiles();
        return false;
    }
    if (!temporary || !destination) return true;
    HttpErrorRef fileError;
    auto moveError = [&](const std::string& from) {
        return makeHttpError(kFileManagementError, "Failed to move file from '" + from + "' to '" + *destination + "'",
                             posixError(errno, from));
    };
    if (isResponseCompressed()) {
        if (run_.shouldWaitToInflateCompressedResponses) {
            // Inflated beside the destination, which it replaces only whole:
            // a corrupt body, or one the disk cannot hold, leaves the
            // destination as it was.
            std::string inflatedPath = *destination + ".inflating";
            if (HttpDataDecompressor::uncompressDataFromFile(*temporary, inflatedPath, &fileError,
                                                             run_.maxResponseBodySize) &&
                std::rename(inflatedPath.c_str(), destination->c_str()) != 0)
                fileError = moveError(inflatedPath);
            if (fileError) ::unlink(inflatedPath.c_str());
        } else if (response_.temporaryUncompressedDataDownloadPath) {
            if (!moveFile(*response_.temporaryUncompressedDataDownloadPath, *destination)) {
                fileError = moveError(*temporary);
                ::unlink(response_.temporaryUncompressedDataDownloadPath->c_str());
            }
            response_.temporaryUncompressedDataDownloadPath.reset();
        }
        HttpErrorRef removeError;
        if (removeFileAtPath(*temporary, &removeError))
            adjustSetting(&HttpRequestSettings::temporaryFileDownloadPath, std::nullopt);
        if (!fileError) fileError = removeError;
    } else {
        // The move replaces the destination whole; it is not removed first,
        // so a move that fails leaves it as it was.
        if (!moveFile(*temporary, *destination))
            fileError = moveError(*temporary);
        else
            adjustSetting(&HttpRequestSettings::temporaryFileDownloadPath, std::nullopt);
    }
    if (!fileError) return true;
    if (error) *error = std::move(fileError);
    return false;
}

// Only a regular file at the path is a download's file: a pipe, a device
// or a link a caller named (which the download refused, or wrote through)
// is none this request made, and stays.
void HttpRequest::removeTemporaryDownloadFiles() {
    closeDownloadFiles();
    auto madeHere = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    };
    if (!run_.allowResumeForFileDownloads) {
        if (auto t = run_.temporaryFileDownloadPath; t && madeHere(*t) && removeFileAtPath(*t, nullptr))
            adjustSetting(&HttpRequestSettings::temporaryFileDownloadPath, std::nullopt);
    }
    if (response_.temporaryUncompressedDataDownloadPath &&
        removeFileAtPath(*response_.temporaryUncompressedDataDownloadPath, nullptr))
        response_.temporaryUncompressedDataDownloadPath.reset();
}

// A body file this request made for itself goes when the request ends, and
// may still be filling (its last bytes not yet written out): a copy that
// shared it would send part of the body, or find none. The copy gets a file
// of its own with the bytes written so far, removed when the copy ends.
// Should that file not be made, the copy shares this one, written out now:
// it holds the whole body until this request ends.
void HttpRequest::giveOwnBodyFile(HttpRequest& copy) const {
    if (!message_.madeTemporaryBodyFile || !copy.settings_.postBodyFilePath) return;
    if (message_.bodyWriteStream) std::fflush(message_.bodyWriteStream);
    std::string path;
    FILE* made = createTemporaryFile(path);
    if (!made) return;
    std::fclose(made);
    if (!copyWholeFile(*copy.settings_.postBodyFilePath, path)) {
        ::unlink(path.c_str());
        return;
    }
    copy.settings_.postBodyFilePath = path;
    copy.message_.madeTemporaryBodyFile = true;
}

void HttpRequest::removeTemporaryUploadFiles() {
    if (message_.bodyWriteStream) {
        std::fclose(message_.bodyWriteStream);
        message_.bodyWriteStream = nullptr;
    }
    // The compressed copy is always one of ours.
    if (message_.compressedBodyFilePath && removeFileAtPath(*message_.compressedBodyFilePath, nullptr))
        message_.compressedBodyFilePath.reset();
    if (!message_.madeTemporaryBodyFile) return;
    if (auto p = postBodyFilePath(); p && removeFileAtPath(*p, nullptr))
        adjustSetting(&HttpRequestSettings::postBodyFilePath, std::nullopt);
    message_.madeTemporaryBodyFile = false;
}

}  // namespace http

namespace http {

std::shared_ptr<HttpRequestDelegate> HttpRequest::queue() const {
    foundation::RecursiveGuard lock(partsLock_);
    return listeners_.queue.lock();
}

HttpRequestRef HttpRequest::HEADRequest() const {
    foundation::RecursiveGuard lock(partsLock_);
    auto r = requestWithURL(message_.url);
    foundation::RecursiveGuard theirs(r->partsLock_);  // nobody else has the new request yet
    r->message_.method = "HEAD";
    r->message_.headers = message_.headers;
    r->message_.cookies = message_.cookies;
    r->listeners_.mainRequest = std::const_pointer_cast<HttpRequest>(shared_from_this());
    foundation::MutexGuard props(propertyMutex_);
    r->settings_.connection = settings_.connection;
    return r;
}

HttpRequestRef HttpRequest::mainRequest() const {
    foundation::RecursiveGuard lock(partsLock_);
    return listeners_.mainRequest.lock();
}

}  // namespace http

namespace http {

void HttpRequest::failRequest(HttpErrorRef error) {
    foundation::RecursiveGuard lock(partsLock_);
    if (status_.state != TransferState::Idle) {
        failWithError(std::move(error));
        return;
    }
    if (!transfer_.failureBeforeStart) transfer_.failureBeforeStart = std::move(error);
}

}  // namespace http
