// BVPLUGIN_SKIN: paints skin.bmp from the program's folder behind the
// server's lists and its MDI area while switched on from the plug-in menu.
// It paints the windows the host table names and no others: the server log,
// the black list and the transfer monitor (while they are open), the info
// pane, the security event log and the MDI area. Lists take the picture
// through the toolkit's background events. An event filter on the main
// window and the MDI area's own signals bring the picture to those windows
// when they are opened later.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <string>

#include "addons/BrevanedPlugin.h"
#include "toolkit/FullRowList.h"

namespace {

constexpr int kReapplyDelayMs = 38;
const char* const kInfo = "Brevaned skin tool";
const char* const kInfoNoPicture = "Brevaned skin tool (skin.bmp missing or unreadable)";
// The background picture handed over as a picture (not a built-in bitmap).
constexpr int kKindPicture = 2;

using bv::tk::BackgroundBitmapEvent;

template <typename T> T Slot(const PluginHostTable* table, int slot) {
    return table ? reinterpret_cast<T>(table->slot[slot]) : T{};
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

class CSkinPluginApp : public QObject {
public:
    bool Init(const PluginHostTable* table) {
        if (!table || !table->slot[PHS_MAIN_FRAME_VAR] || !table->slot[PHS_MAIN_FRAME])
            return false;
        m_table = table;
        m_frame = Slot<QWidget*>(table, PHS_MAIN_FRAME);
        m_frame->installEventFilter(this);
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(kReapplyDelayMs);
        connect(m_timer, &QTimer::timeout, this, [this] { ApplySkin(); });
        // A monitoring window opens in the MDI area without moving the main
        // window: its arrival is a reason to look again too.
        if (auto* mdi = qobject_cast<QMdiArea*>(Slot<QWidget*>(m_table, PHS_MDI_CLIENT_OBJ)))
            connect(mdi, &QMdiArea::subWindowActivated, this, [this] { Schedule(); });
        return true;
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
    void End() {
        // The windows are gone by now: none of them is touched.
        if (m_timer)
            m_timer->stop();
        m_running = 0;
    }
    int IsRunning() const { return m_running; }
    const char* Info() const { return m_hasPicture ? kInfo : kInfoNoPicture; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_frame &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
             event->type() == QEvent::ChildAdded))
            Schedule();
        return false;
    }

private:
    void Schedule() {
        if (m_running && m_timer)
            m_timer->start();
    }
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
    void ApplySkin() {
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
            const QImage picture(path);
            m_hasPicture = !picture.isNull();
            if (!m_hasPicture)
                continue;
            Send(kTargets[i], window, picture);
            m_applied[i] = true;
        }
        // A window closed since gets the picture again when it is reopened.
        for (std::size_t i = 0; i < kTargets.size(); ++i)
            if (m_applied[i] && kTargets[i].Reach == EReach::Variable && !Window(kTargets[i]))
                m_applied[i] = false;
    }
    void RemoveSkin() {
        for (std::size_t i = 0; i < kTargets.size(); ++i) {
            if (QWidget* window = Window(kTargets[i]))
                Send(kTargets[i], window, QImage());
            m_applied[i] = false;
        }
    }

    const PluginHostTable* m_table = nullptr;
    QPointer<QWidget> m_frame;
    QTimer* m_timer = nullptr;
    std::array<bool, kTargets.size()> m_applied{};
    std::atomic<int> m_running{0};
    std::atomic<bool> m_hasPicture{true};
};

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
        g_app->End();
    return 1;
}

BV_PLUGIN_EXPORT int Plgin_IsRunning() {
    return g_app ? g_app->IsRunning() : 0;
}

BV_PLUGIN_EXPORT const char* Plgin_GetInfo() {
    return g_app ? g_app->Info() : kInfo;
}
