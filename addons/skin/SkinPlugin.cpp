// BVPLUGIN_SKIN: paints skin.bmp from the program's folder behind the
// server's lists and its MDI area while switched on from the plug-in menu.
// Lists and the MDI area take the picture through the toolkit's background
// events. An event filter on the main window and
// the MDI area's own signals bring the picture to windows opened later.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "addons/BrevanedPlugin.h"
#include "toolkit/FullRowList.h"

namespace {

constexpr int kReapplyDelayMs = 38;
const char* const kInfo = "Brevaned skin tool";
const char* const kInfoNoPicture = "Brevaned skin tool (skin.bmp missing or unreadable)";

template <typename T> T Slot(const PluginHostTable* table, int slot) {
    return table ? reinterpret_cast<T>(table->slot[slot]) : T{};
}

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
        if (QMdiArea* mdi = Mdi())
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
    QMdiArea* Mdi() const {
        return qobject_cast<QMdiArea*>(Slot<QWidget*>(m_table, PHS_MDI_CLIENT_OBJ));
    }
    // The windows whose lists take the picture: the info pane, the security
    // event log and every window inside the MDI area.
    std::vector<QWidget*> Roots() const {
        std::vector<QWidget*> roots;
        for (int slot : {PHS_INFO_PANE, PHS_SECURITY_LOG})
            if (auto* widget = Slot<QWidget*>(m_table, slot))
                roots.push_back(widget);
        if (QMdiArea* mdi = Mdi())
            for (QMdiSubWindow* child : mdi->subWindowList())
                roots.push_back(child);
        return roots;
    }
    static bool Send(QWidget* list, const QImage& image) {
        for (auto type :
             {bv::tk::BackgroundBitmapEvent::kListWindow, bv::tk::BackgroundBitmapEvent::kList}) {
            bv::tk::BackgroundBitmapEvent event(type, 2, 0, image);
            QCoreApplication::sendEvent(list, &event);
            if (event.result)
                return true;
        }
        return false;
    }
    void ApplySkin() {
        const auto* folder = Slot<const std::string*>(m_table, PHS_PROGRAM_DIR);
        if (!m_running || !folder)
            return;
        QImage picture(QString::fromStdString(*folder + "/skin.bmp"));
        m_hasPicture = !picture.isNull();
        if (!m_hasPicture)
            return; // tried again at the next move or new window
        std::erase_if(m_painted, [](const QPointer<QWidget>& w) { return w.isNull(); });
        for (QWidget* root : Roots())
            // Only lists answer the background events; other widgets ignore them.
            for (QWidget* list : root->findChildren<QWidget*>()) {
                if (std::find(m_painted.begin(), m_painted.end(), list) != m_painted.end())
                    continue;
                if (Send(list, picture.copy()))
                    m_painted.emplace_back(list);
            }
        // The MDI area keeps the administrator's own background under the
        // picture and shows it again when the picture is taken back.
        if (QMdiArea* mdi = Mdi())
            SendToMdi(mdi, picture.copy());
    }
    void RemoveSkin() {
        for (const QPointer<QWidget>& list : m_painted)
            if (list)
                Send(list, QImage());
        m_painted.clear();
        if (QMdiArea* mdi = Mdi())
            SendToMdi(mdi, QImage());
    }
    static void SendToMdi(QMdiArea* mdi, const QImage& image) {
        bv::tk::BackgroundBitmapEvent event(bv::tk::BackgroundBitmapEvent::kList, 2, 0, image);
        QCoreApplication::sendEvent(mdi, &event);
    }

    const PluginHostTable* m_table = nullptr;
    QPointer<QWidget> m_frame;
    QTimer* m_timer = nullptr;
    std::vector<QPointer<QWidget>> m_painted;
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
