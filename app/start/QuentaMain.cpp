#include "app/start/QuentaMain.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/start/KAVOStoryboard.h"
#include "lib/httpauth/HttpRequestAuthentication.h"
#include "platform/foundation/App.h"
#include "platform/foundation/DataFolderLock.h"
#include "platform/foundation/InstanceChannel.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/shell/Shell.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/MemoryWarnings.h"

LaunchedApp launchApp(const std::shared_ptr<ui::Window>& window, std::unique_ptr<ui::ScreenMap> storyboard,
                      const foundation::Dictionary& launchOptions) {
    LaunchedApp app;
    app.delegate = std::make_shared<KAVOAppDelegate>();
    app.delegate->setWindow(window);
    app.storyboard = std::move(storyboard);
    app.rootViewController = app.storyboard->instantiateInitialViewController();
    if (app.rootViewController) {
        app.rootViewController->view()->setFrame(window->bounds());
        window->addSubview(app.rootViewController->viewRef());
    }
    ui::Application::shared().launch(app.delegate, launchOptions);
    window->makeKeyAndVisible();
    if (app.rootViewController) {
        app.rootViewController->beginAppearanceTransition(true, false);
        app.rootViewController->endAppearanceTransition();
    }
    return app;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

// Other apps this desktop stands in for (the payment client's "nimbra",
// say): their schemes, listed in QUENTA_URL_SCHEMES, count as installed.
void registerOtherAppsSchemes() {
    const char* schemes = std::getenv("QUENTA_URL_SCHEMES");
    if (!schemes) return;
    std::string list = schemes;
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) ui::Application::shared().registerURLScheme(list.substr(start, comma - start));
        start = comma + 1;
    }
}

// The kernel's memory-pressure notification, where there is one, reaches
// the app as memory warnings; QUENTA_MEMORY_PRESSURE=off takes none (the
// walks run the program so: a stall of the machine's other work is not the
// phone's, and a warning drops the views of covered screens).
void startMemoryWarnings() {
    const char* pressure = std::getenv("QUENTA_MEMORY_PRESSURE");
    if (pressure && std::string(pressure) == "off")
        foundation::log("memory warnings: off");
    else if (ui::MemoryWarnings::shared().start(ui::MemoryPressureSource::system()))
        foundation::log("memory warnings from ", ui::MemoryWarnings::shared().sourceName());
}

// The data folder was removed or replaced while the app ran: nothing more
// is saved (foundation::guardDataFolder). The person is told so once, and
// the one button quits, so that a new start has a folder of its own.
class DataFolderLostAlert : public ui::AlertViewDelegate {
public:
    void clickedButtonAtIndex(ui::AlertView*, int) override { foundation::exitApp(0); }
};

void showDataFolderLost(const std::string& home) {
    static DataFolderLostAlert* delegate = new DataFolderLostAlert;
    auto alert = ui::AlertView::create(
        kDataFolderLostTitle,
        "禾盾的数据文件夹 " + home + " 在运行中被删除或替换，之后的操作都不会保存。请退出后重新打开禾盾。", delegate,
        "退出", {});
    alert->show();
}

// Watches the locked folder and checks it before each write into it.
void guardTheDataFolder(foundation::DataFolderLock& held, const std::string& home) {
    foundation::guardDataFolder([&held] { return held.isStillAtItsPath(); },
                                [home] { foundation::postToMain([home] { showDataFolderLost(home); }); });
    if (!held.watchForLoss([home] { foundation::mayWriteAt(home); }))
        foundation::log("the data folder cannot be watched; it is checked before each write");
}

}  // namespace

int quentaMain(int argc, char** argv) {
    ignoreFileSizeSignal();
    foundation::RunLoop::setMainThread();
    std::string openURL, sourceApp;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--open-url" && i + 1 < argc)
            openURL = argv[++i];
        else if (a == "--source-app" && i + 1 < argc)
            sourceApp = argv[++i];
    }

    // One program per data folder: a second one is refused before it opens
    // a window or touches the store. A second one that carries a URL hands
    // it to the one that runs, as the phone hands a URL to the app in front,
    // and ends.
    const std::string home = foundation::homeDir();
    auto folderLock = foundation::DataFolderLock::acquire(home);
    if (!folderLock) {
        if (!openURL.empty() &&
            folderLock.error()->is(foundation::kFoundationErrorDomain, foundation::DataFolderLock::kInUseError)) {
            foundation::ErrorRef refused;
            if (!foundation::InstanceChannel::handOver(home, {openURL, sourceApp}, &refused)) {
                foundation::warnLine(refused->message);
                return 1;
            }
            return 0;
        }
        foundation::warnLine(folderLock.error()->message);
        return 1;
    }
    guardTheDataFolder(**folderLock, home);
    // The door for those second starts; without it the app still runs.
    auto channel = foundation::InstanceChannel::open(**folderLock, [](const foundation::InstanceChannel::Request& r) {
        ui::Application::shared().deliverIncomingURL(r.url, r.sourceApplication);
    });
    if (!channel) foundation::warnLine(channel.error()->message);

    shell::Shell shell(shell::ShellOptions::fromArgs(argc, argv));
    shell.start();
    // Leaving the app (closing the window, or the exit after a remote
    // log-out) is the end of the process: the delegate hears it first.
    foundation::setExitHandler([](int code) {
        ui::Application::shared().terminate();
        std::fflush(nullptr);
        std::_Exit(code);
    });

    registerOtherAppsSchemes();

    foundation::Dictionary options;
    if (!openURL.empty()) options.set("url", openURL);
    // Challenges no screen answers show the HTTP login sheet.
    http::installAuthenticationDialog();
    LaunchedApp app = launchApp(shell.windowRef(), KAVOStoryboard::make(), options);
    startMemoryWarnings();
    if (!openURL.empty()) {
        foundation::postToMain(
            [openURL, sourceApp] { ui::Application::shared().deliverIncomingURL(openURL, sourceApp); });
    }
    shell.run();
    ui::MemoryWarnings::shared().stop();
    ui::Application::shared().terminate();
    // The delegate goes before the process's shared objects (the tracker it
    // stops on the way out).
    ui::Application::shared().setDelegate(nullptr);
    foundation::unguardDataFolder();
    return 0;
}
