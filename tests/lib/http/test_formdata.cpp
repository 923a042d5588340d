// HttpFormDataRequest: the exact URL-encoded and multipart bodies the server
// receives, escaping, files from disk and a missing file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "lib/http/HttpFormDataRequest.h"
#include "lib/http/HttpNetworkQueue.h"
#include "platform/foundation/Assert.h"
#include "tests/support/TestSupport.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;

namespace {

class FormDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.on("/form", [](const testnet::ServerRequest&) {
            return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "ok"))};
        });
    }
    // Sends the request and returns what the server received.
    testnet::ServerRequest send(const HttpFormDataRequestRef& r) {
        r->startSynchronous();
        EXPECT_FALSE(r->error()) << r->error()->message;
        EXPECT_EQ(server.requests().size(), 1u);
        return server.requests().empty() ? testnet::ServerRequest{} : server.requests().back();
    }
    std::string boundaryOf(const testnet::ServerRequest& q, const std::string& charset = "utf-8") {
        const std::string* type = q.headers.get("Content-Type");
        EXPECT_TRUE(type);
        if (!type) return "";
        std::string prefix = "multipart/form-data; charset=" + charset + "; boundary=";
        EXPECT_EQ(type->rfind(prefix, 0), 0u) << *type;
        return type->substr(prefix.size());
    }
    testnet::LoopbackHttpServer server;
};

}  // namespace

TEST_F(FormDataTest, UrlEncodedBodyEscapesAllButLettersDigitsAndThreeMarks) {
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    r->addPostValue(foundation::Value("x y"), "a");
    r->addPostValue(foundation::Value("~&=+"), "b&c");
    r->addPostValue(foundation::Value("\xE7\xA6\xBE-._"), "c");
    r->addPostValue(foundation::Value(42), "n");
    auto q = send(r);
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(*q.headers.get("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(q.body, "a=x%20y&b%26c=%7E%26%3D%2B&c=%E7%A6%BE-._&n=42");
}

// Names and values go out in the chosen encoding, which the Content-Type
// names; a UTF-16 encoding goes out as UTF-8, since its bytes would hide the
// ASCII escapes and boundaries from every receiver.
TEST_F(FormDataTest, UrlEncodedBodyIsWrittenInTheChosenEncoding) {
    struct Case {
        StringEncoding encoding;
        std::string key, value;
        std::string charset, body;
    };
    const Case cases[] = {
        {kGBKStringEncoding, "名", "中文", "gbk", "%C3%FB=%D6%D0%CE%C4"},
        {kGB18030StringEncoding, "k", "中文😀", "gb18030", "k=%D6%D0%CE%C4%949%FC6"},
        {kEUCCNStringEncoding, "k", "中文", "gb2312", "k=%D6%D0%CE%C4"},
        {kBig5StringEncoding, "k", "繁體", "big5", "k=%C1c%C5%E9"},
        {kShiftJISStringEncoding, "k", "日本", "shift_jis", "k=%93%FA%96%7B"},
        {kISOLatin1StringEncoding, "k", "é", "iso-8859-1", "k=%E9"},
        {kUTF16LittleEndianStringEncoding, "k", "中", "utf-8", "k=%E4%B8%AD"},
        {kUnicodeStringEncoding, "k", "中", "utf-8", "k=%E4%B8%AD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset + " " + c.value);
        auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
        r->setStringEncoding(c.encoding);
        r->addPostValue(foundation::Value(c.value), c.key);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error()->message;
        ASSERT_FALSE(server.requests().empty());
        auto q = server.requests().back();
        EXPECT_EQ(*q.headers.get("Content-Type"), "application/x-www-form-urlencoded; charset=" + c.charset);
        EXPECT_EQ(q.body, c.body);
    }
}

TEST_F(FormDataTest, MultipartNamesValuesAndFileNamesAreWrittenInTheChosenEncoding) {
    struct Case {
        StringEncoding encoding;
        std::string charset;
        std::string name, value, fileName;  // the bytes expected in the body
    };
    const Case cases[] = {
        {kGBKStringEncoding, "gbk", "\xC3\xFB", "\xD6\xD0\xCE\xC4", "\xD5\xD5\xC6\xAC.jpg"},
        {kBig5StringEncoding, "big5", "\xA6\x57", "\xA4\xA4\xA4\xE5", "\xB7\xD3\xA4\xF9.jpg"},
        {kUTF16BigEndianStringEncoding, "utf-8", "名", "中文", "照片.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
        r->setStringEncoding(c.encoding);
        r->addPostValue(foundation::Value("中文"), "名");
        r->addData(Bytes{0xD6, 0xD0}, std::string("照片.jpg"), std::string("image/jpeg"), "名");
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error()->message;
        ASSERT_FALSE(server.requests().empty());
        auto q = server.requests().back();
        std::string b = boundaryOf(q, c.charset);
        EXPECT_EQ(q.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"" + c.name + "\"\r\n\r\n" + c.value +
                              "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"" + c.name +
                              "\"; filename=\"" + c.fileName + "\"\r\nContent-Type: image/jpeg\r\n\r\n\xD6\xD0\r\n--" +
                              b + "--\r\n");
    }
}

// A text the encoding cannot hold would leave a value or a part's name out
// of the body: the request fails before anything is sent, naming the field.
TEST_F(FormDataTest, TextTheEncodingCannotHoldFailsTheRequest) {
    struct Case {
        StringEncoding encoding;
        PostFormat format;
        std::string key, value;
        std::string message;
    };
    const Case cases[] = {
        {kGBKStringEncoding, PostFormatURLEncoded, "v", "笑😀", "The form field \"v\" cannot be written in gbk"},
        {kBig5StringEncoding, PostFormatMultipart, "v", "简体", "The form field \"v\" cannot be written in big5"},
        {kASCIIStringEncoding, PostFormatMultipart, "é", "1", "The form field \"é\" cannot be written in us-ascii"},
        {kEUCCNStringEncoding, PostFormatURLEncoded, "v", "😀", "The form field \"v\" cannot be written in gb2312"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
        r->setStringEncoding(c.encoding);
        r->setPostFormat(c.format);
        r->addPostValue(foundation::Value("ok"), "a");
        r->addPostValue(foundation::Value(c.value), c.key);
        r->startSynchronous();
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, 6);
        EXPECT_EQ(r->error()->message, c.message);
    }
    // A file name counts too.
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    r->setStringEncoding(kISOLatin1StringEncoding);
    r->addData(Bytes{'x'}, std::string("照片.jpg"), std::nullopt, "f");
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->message, "The form field \"f\" cannot be written in iso-8859-1");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FormDataTest, UnknownEncodingIsAnAssertion) {
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    r->setStringEncoding(kGBKStringEncoding);
    std::vector<std::string> failures;
    auto old =
        foundation::setAssertionHandler([&](const foundation::AssertionFailure& f) { failures.push_back(f.message); });
    r->setStringEncoding(999);
    foundation::setAssertionHandler(old);
    EXPECT_EQ(failures, std::vector<std::string>{"Unknown string encoding for form data"});
    EXPECT_EQ(r->stringEncoding(), kGBKStringEncoding);
}

TEST_F(FormDataTest, SettingAValueReplacesEveryEntryOfItsKey) {
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    for (const char* v : {"1", "2", "3"}) r->addPostValue(foundation::Value(v), "k");
    r->addPostValue(foundation::Value("other"), "o");
    r->setPostValue(foundation::Value("4"), "k");
    auto values = r->postData();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 2u);
    EXPECT_EQ(values->at(1).key, "k");
    EXPECT_EQ(values->at(1).value, "4");
    EXPECT_EQ(send(r).body, "o=other&k=4");
}

TEST_F(FormDataTest, EmptyValueListSendsAnEmptyFormBody) {
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    r->setPostData(std::vector<HttpFormDataRequest::PostValue>{});
    auto q = send(r);
    EXPECT_EQ(q.body, "");
    EXPECT_EQ(*q.headers.get("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

TEST_F(FormDataTest, MultipartBodyIsExact) {
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    r->addPostValue(foundation::Value(1), "a");
    r->addData(Bytes{'x', 'y', 'z'}, "f");
    EXPECT_EQ(r->postFormat(), PostFormatURLEncoded);  // switched when built
    auto q = send(r);
    std::string b = boundaryOf(q);
    EXPECT_EQ(b.rfind("0xKhTmLbOuNdArY-", 0), 0u);
    EXPECT_EQ(q.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b +
                          "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"file\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\nxyz\r\n--" +
                          b + "--\r\n");
    EXPECT_EQ(r->postFormat(), PostFormatMultipart);
}

// A name cannot end its quoted parameter nor its header; a file's content
// type goes out as given (quotes and all) but cannot end its header either.
TEST_F(FormDataTest, FilesComeFromDiskAndNamesCannotBreakOutOfTheirParameter) {
    std::string dir = testsupport::tempDir("form");
    std::string data(300000, 'q');
    data += "end";
    {
        std::ofstream f(dir + "/photo.png", std::ios::binary);
        f << data;
    }
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    r->addFile(dir + "/photo.png", "pic\"\r\nX-Injected: yes");
    r->addData(std::string(dir + "/photo.png"), std::string("a\"b.txt"),
               std::string("text/plain; charset=\"utf-8\"\r\nX-Evil: 1"), "g");
    auto q = send(r);
    std::string b = boundaryOf(q);
    std::string expected = "--" + b +
                           "\r\nContent-Disposition: form-data; name=\"pic%22%0D%0AX-Injected: yes\"; "
                           "filename=\"photo.png\"\r\nContent-Type: image/png\r\n\r\n" +
                           data + "\r\n--" + b +
                           "\r\nContent-Disposition: form-data; name=\"g\"; filename=\"a%22b.txt\"\r\n"
                           "Content-Type: text/plain; charset=\"utf-8\"%0D%0AX-Evil: 1\r\n\r\n" +
                           data + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(q.body.size(), expected.size());
    EXPECT_TRUE(q.body == expected);
    EXPECT_EQ(q.body.find("\r\nX-"), std::string::npos);
}

// A missing file fails the request when it runs, however it runs: a
// delegate set after the file was added hears of it, and a queue holding the
// request counts it out and ends its batch.
TEST_F(FormDataTest, MissingFileFailsTheRequestWhenItRuns) {
    std::string dir = testsupport::tempDir("form");
    struct Way {
        const char* name;
        std::function<bool(const HttpFormDataRequestRef&)> run;  // true when the failure was heard
    };
    const Way ways[] = {
        {"synchronously",
         [](const HttpFormDataRequestRef& r) {
             r->startSynchronous();
             return true;
         }},
        {"on its own, its delegate set after the file",
         [](const HttpFormDataRequestRef& r) {
             clienttest::Recorder rec;
             r->setDelegate(&rec);
             r->startAsynchronous();
             const bool ended = clienttest::runMainUntil([&] { return rec.ended(); });
             r->setDelegate(nullptr);
             return ended && rec.failed == 1;
         }},
        {"in a queue",
         [](const HttpFormDataRequestRef& r) {
             struct Batch : HttpRequestDelegate {
                 int failed = 0, ended = 0;
             } batch;
             auto q = HttpNetworkQueue::queue();
             q->setDelegate(&batch);
             q->setRequestDidFailSelector(
                 [](HttpRequestDelegate& d, HttpRequest&) { ++static_cast<Batch&>(d).failed; });
             q->setQueueDidFinishSelector(
                 [](HttpRequestDelegate& d, HttpNetworkQueue&) { ++static_cast<Batch&>(d).ended; });
             q->addOperation(r);
             q->go();
             const bool ended = clienttest::runMainUntil([&] { return batch.ended == 1; });
             return ended && batch.failed == 1 && q->requestsCount() == 0;
         }},
    };
    for (const Way& way : ways) {
        for (std::string path : {dir + "/absent.txt", dir}) {  // nothing there, and a folder
            SCOPED_TRACE(std::string(way.name) + ": " + path);
            auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
            r->addFile(path, "f");
            ASSERT_TRUE(r->fileData());
            EXPECT_EQ(r->fileData()->size(), 1u);  // kept all the same
            EXPECT_FALSE(r->error());              // nothing has run yet
            EXPECT_TRUE(way.run(r));
            ASSERT_TRUE(r->error());
            EXPECT_EQ(r->error()->code, 6);
            EXPECT_EQ(r->error()->message, "No file exists at " + path);
        }
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// A path that names no regular file (a pipe nobody writes, a device that
// never ends, a link to one) fails the request at once as a missing file
// does, instead of holding the request's thread or growing its body without
// end; so does the same path given to the plain request's body.
TEST_F(FormDataTest, APathThatIsNotARegularFileFailsTheRequestAtOnce) {
    const std::string dir = testsupport::tempDir("form-odd");
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir + "/zeros";
    ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), link}) {
        SCOPED_TRACE(path);
        auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
        r->addFile(path, "f");
        r->startSynchronous();
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, 6);
        EXPECT_EQ(r->error()->message, "No file exists at " + path);

        auto plain = HttpRequest::requestWithURL(server.url("/form"));
        plain->appendPostDataFromFile(path);
        plain->startSynchronous();
        ASSERT_TRUE(plain->error());
        EXPECT_EQ(plain->error()->code, kFileManagementError) << plain->error()->message;
        EXPECT_NE(plain->error()->message.find(path), std::string::npos) << plain->error()->message;
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FormDataTest, CopyKeepsTheFormAndTheRequestSettings) {
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    r->addPostValue(foundation::Value("v"), "k");
    r->addData(Bytes{'d'}, "f");
    r->setPostFormat(PostFormatMultipart);
    r->setStringEncoding(kISOLatin1StringEncoding);
    r->setTag(7);
    r->setTimeOutSeconds(3.5);
    // The plain copy of a form request is a form request too, with its form:
    // a caller that copies any request to run it again sends the same form.
    for (const auto& c : {r->copyFormRequest(), std::dynamic_pointer_cast<HttpFormDataRequest>(r->copy())}) {
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->postData());
        EXPECT_EQ(c->postData()->size(), 1u);
        ASSERT_TRUE(c->fileData());
        EXPECT_EQ(c->fileData()->size(), 1u);
        EXPECT_EQ(c->postFormat(), PostFormatMultipart);
        EXPECT_EQ(c->stringEncoding(), kISOLatin1StringEncoding);
        EXPECT_EQ(c->tag(), 7);
        EXPECT_EQ(c->timeOutSeconds(), 3.5);
        EXPECT_EQ(c->requestMethod(), "POST");
    }
    auto again = r->copy();
    again->startSynchronous();
    ASSERT_FALSE(again->error());
    ASSERT_EQ(server.requests().size(), 1u);
    const auto q = server.requests().back();
    std::string b = boundaryOf(q, "iso-8859-1");
    EXPECT_EQ(q.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--" + b +
                          "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"file\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\nd\r\n--" +
                          b + "--\r\n");
}
