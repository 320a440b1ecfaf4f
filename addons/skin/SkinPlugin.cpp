// BVPLUGIN_SKIN: paints skin.bmp from the program's folder behind the
// server's lists and its MDI area while switched on from the plug-in menu.
// It paints the windows the host table names and no others: the server log,
// the black list and the transfer monitor (while they are open), the info
// pane, the security event log and the MDI area. Lists take the picture
// through the toolkit's background events. A hook on the main window (an
// event filter and a timer) and the MDI area's own signals bring the
// picture to those windows when they are opened later.
#include <QBasicTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <QTimerEvent>
#include <QWidget>
#include <array>
#include <atomic>
#include <string>

#include "addons/BrevanedPlugin.h"
#include "toolkit/FullRowList.h"

namespace {

constexpr int kReapplyDelayMs = 38;
const char* const kInfo = "Brevaned skin tool";
// The background picture handed over as a picture (not a built-in bitmap).
constexpr int kKindPicture = 2;

using bv::tk::BackgroundBitmapEvent;

template <typename T> T Slot(const PluginHostTable* table, int slot) {
    return table ? reinterpret_cast<T>(table->slot[slot]) : T{};
}

// skin.bmp as a bitmap only: Qt would otherwise pick its reader by the
// bytes, and a file of another format under that name would be painted.
QImage ReadBitmap(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file, "bmp");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// How a target is reached in the host table.
enum class EReach {
    // A variable holding the window while it is open (null while closed).
    Variable,
    // An object that lives as long as the main window.
    Object,
};

// Which windows of a target take the message.
enum class ESend {
    // The view's own list window (the view holds one).
    ViewWindow,
    // Every list inside the window.
    Descendants,
    // The window itself.
    Itself,
};

struct CTarget {
    int Slot;
    EReach Reach;
    QEvent::Type Message;
    ESend Send;
};

// In the order they are painted.
constexpr std::array<CTarget, 6> kTargets = {{
    {PHS_SERVER_LOG_VIEW, EReach::Variable, BackgroundBitmapEvent::kListWindow, ESend::ViewWindow},
    {PHS_INFO_PANE, EReach::Object, BackgroundBitmapEvent::kList, ESend::Descendants},
    {PHS_BLACK_LIST_VIEW, EReach::Variable, BackgroundBitmapEvent::kListWindow, ESend::ViewWindow},
    {PHS_SECURITY_LOG, EReach::Object, BackgroundBitmapEvent::kList, ESend::Descendants},
    {PHS_TRANSFER_VIEW, EReach::Variable, BackgroundBitmapEvent::kList, ESend::Descendants},
    {PHS_MDI_CLIENT_OBJ, EReach::Object, BackgroundBitmapEvent::kList, ESend::Itself},
}};

class CSkinPluginApp;

// Watches the main frame without a window of its own: whenever the frame
// moves or changes size, timer 4000 (re)starts, and its tick paints every
// target that has no picture yet.
class CSkinFrameHook : public QObject {
public:
    static constexpr int kTimerId = 4000;

    explicit CSkinFrameHook(CSkinPluginApp& app) : m_app(app) {}
    ~CSkinFrameHook() override { Detach(); }
    // FALSE when there is no frame to watch.
    bool Attach(QWidget* frame, QMdiArea* mdi);
    // The frame, when it still exists, is left as it was before Attach.
    void Detach();
    void OnWindowPosChanged();
    void OnTimer(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    CSkinPluginApp& m_app;
    QPointer<QWidget> m_frame;
    QBasicTimer m_timer;
    QMetaObject::Connection m_mdiArrival;
};

class CSkinPluginApp {
public:
    bool Init(const PluginHostTable* table) {
        if (!table || !table->slot[PHS_MAIN_FRAME_VAR] || !table->slot[PHS_MAIN_FRAME])
            return false;
        m_table = table;
        return m_hook.Attach(Slot<QWidget*>(table, PHS_MAIN_FRAME),
                             qobject_cast<QMdiArea*>(Slot<QWidget*>(m_table, PHS_MDI_CLIENT_OBJ)));
    }
    void DoIt() {
        if (!m_running) {
            if (!Slot<const std::string*>(m_table, PHS_PROGRAM_DIR))
                return;
            m_running = 1;
            ApplySkin();
        } else {
            RemoveSkin();
            m_running = 0;
        }
    }
    // The hook leaves the main frame; the pictures stay where they are.
    void DetachHost() {
        m_hook.Detach();
        m_running = 0;
    }
    int IsRunning() const { return m_running; }
    const char* Info() const { return m_info; }
    void ApplySkin();

private:
    // The target's window, or nullptr while it is closed.
    QWidget* Window(const CTarget& target) const {
        if (target.Reach == EReach::Object)
            return Slot<QWidget*>(m_table, target.Slot);
        const auto* variable = Slot<const QPointer<QWidget>*>(m_table, target.Slot);
        return variable ? variable->data() : nullptr;
    }
    // Sends the picture (a null one takes it back) to the windows of the
    // target that take it; each gets a picture of its own.
    static void Send(const CTarget& target, QWidget* window, const QImage& picture) {
        auto send = [&](QWidget* receiver) {
            BackgroundBitmapEvent event(target.Message, kKindPicture, 0,
                                        picture.isNull() ? QImage() : picture.copy());
            QCoreApplication::sendEvent(receiver, &event);
            return event.result != 0;
        };
        switch (target.Send) {
        case ESend::Itself:
            send(window);
            break;
        case ESend::ViewWindow:
            // The view's list is its window: the first that answers.
            for (QWidget* list : window->findChildren<QWidget*>())
                if (send(list))
                    break;
            break;
        case ESend::Descendants:
            // Only lists answer the background events; other widgets ignore them.
            for (QWidget* list : window->findChildren<QWidget*>())
                send(list);
            break;
        }
    }
    // Only a window that exists gives its picture back and loses its flag:
    // a view closed since keeps the flag until ApplySkin notices it gone,
    // and the MDI area is reached only while the main window is known.
    void RemoveSkin() {
        for (std::size_t i = 0; i < kTargets.size(); ++i) {
            if (kTargets[i].Slot == PHS_MDI_CLIENT_OBJ && !m_table->slot[PHS_MAIN_FRAME_VAR])
                continue;
            if (QWidget* window = Window(kTargets[i])) {
                Send(kTargets[i], window, QImage());
                m_applied[i] = 0;
            }
        }
    }
    // The picture that would not load goes to the program's diagnostics,
    // once until it loads again; no window tells the user.
    void NotePicture(const QString& path, bool loaded) {
        if (!loaded && !m_pictureMissing)
            qWarning("Brevaned skin tool: %s is missing or no bitmap", qUtf8Printable(path));
        m_pictureMissing = !loaded;
    }

    CSkinFrameHook m_hook{*this};
    const PluginHostTable* m_table = nullptr;
    const char* const m_info = kInfo;
    std::atomic<int> m_running{0};
    std::array<int, kTargets.size()> m_applied{};
    bool m_pictureMissing = false;
};

void CSkinPluginApp::ApplySkin() {
    const auto* folder = Slot<const std::string*>(m_table, PHS_PROGRAM_DIR);
    if (!m_running || !folder)
        return;
    const QString path = QString::fromStdString(*folder + "/skin.bmp");
    for (std::size_t i = 0; i < kTargets.size(); ++i) {
        QWidget* window = Window(kTargets[i]);
        if (m_applied[i] || !window)
            continue;
        // Read for each target: a picture that cannot be read now may be
        // readable at the next move.
        const QImage picture = ReadBitmap(path);
        NotePicture(path, !picture.isNull());
        if (picture.isNull())
            continue;
        Send(kTargets[i], window, picture);
        m_applied[i] = 1;
    }
    // A window closed since gets the picture again when it is reopened.
    for (std::size_t i = 0; i < kTargets.size(); ++i)
        if (m_applied[i] && kTargets[i].Reach == EReach::Variable && !Window(kTargets[i]))
            m_applied[i] = 0;
}

bool CSkinFrameHook::Attach(QWidget* frame, QMdiArea* mdi) {
    if (!frame)
        return false;
    m_frame = frame;
    frame->installEventFilter(this);
    // A monitoring window opens in the MDI area without moving the main
    // window: its arrival is a reason to look again too.
    if (mdi)
        m_mdiArrival =
            connect(mdi, &QMdiArea::subWindowActivated, this, [this] { OnWindowPosChanged(); });
    return true;
}

void CSkinFrameHook::Detach() {
    m_timer.stop();
    disconnect(m_mdiArrival);
    if (m_frame)
        m_frame->removeEventFilter(this);
    m_frame = nullptr;
}

void CSkinFrameHook::OnWindowPosChanged() {
    if (m_app.IsRunning() && m_frame)
        m_timer.start(kReapplyDelayMs, this);
}

void CSkinFrameHook::OnTimer(int id) {
    if (id != kTimerId)
        return;
    m_timer.stop();
    m_app.ApplySkin();
}

bool CSkinFrameHook::eventFilter(QObject* watched, QEvent* event) {
    // The frame's own handling always goes on.
    if (watched == m_frame && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::ChildAdded))
        OnWindowPosChanged();
    return false;
}

void CSkinFrameHook::timerEvent(QTimerEvent* event) {
    // Qt numbers its timers itself: this hook's one timer is timer 4000.
    if (event->timerId() == m_timer.timerId())
        OnTimer(kTimerId);
    else
        QObject::timerEvent(event);
}

CSkinPluginApp* g_app = nullptr;

// The host unloads plug-ins before the application object goes.
__attribute__((destructor)) void FreeApp() {
    delete g_app;
    g_app = nullptr;
}

} // namespace

BV_PLUGIN_EXPORT const uint32_t dwPluginInterface = BV_PLUGIN_INTERFACE;
BV_PLUGIN_EXPORT const uint32_t dwPluginID = 1;
BV_PLUGIN_EXPORT const char szVersion[] = "1.0.1";
BV_PLUGIN_EXPORT const char szName[] = "Quillet[e]";
BV_PLUGIN_EXPORT const char szCopyRight[] = "Brevaned skin tool, part of Brevaned";

namespace {
#include "SkinIconIdle.inc"
#include "SkinIconRunning.inc"
} // namespace

// The plug-in menu's pictures: the running one first.
BV_PLUGIN_EXPORT const BvPluginImage PluginIcons[2] = {{SkinIconRunning, SkinIconRunningSize},
                                                       {SkinIconIdle, SkinIconIdleSize}};

BV_PLUGIN_EXPORT int Plgin_Init(const PluginHostTable* table) {
    auto* app = new CSkinPluginApp;
    if (!app->Init(table)) {
        delete app;
        return 0;
    }
    g_app = app;
    return 1;
}

BV_PLUGIN_EXPORT int Plgin_DoIt() {
    if (g_app)
        g_app->DoIt();
    return 1;
}

BV_PLUGIN_EXPORT int Plgin_End() {
    if (g_app)
        g_app->DetachHost();
    return 1;
}

BV_PLUGIN_EXPORT int Plgin_IsRunning() {
    return g_app ? g_app->IsRunning() : 0;
}

BV_PLUGIN_EXPORT const char* Plgin_GetInfo() {
    return g_app ? g_app->Info() : kInfo;
}
