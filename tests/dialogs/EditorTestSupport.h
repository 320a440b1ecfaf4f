#pragma once
// What the editor tests share: a prompter that records the questions and
// answers from a script, and screenshots in the test build's artifacts folder.
#include <QDir>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <vector>

#include "guibase/Prompter.h"

namespace bv::edtest {

class ScriptedPrompter : public IPrompter {
public:
    ScriptedPrompter() : m_previous(&Prompter()) { SetPrompter(this); }
    ~ScriptedPrompter() override { SetPrompter(m_previous); }
    using IPrompter::Ask;
    EPromptAnswer Ask(const QString& text, EPromptButtons buttons, EPromptKind kind) override {
        Asked << text;
        Kinds.push_back(kind);
        if (!Answers.empty()) {
            EPromptAnswer answer = Answers.front();
            Answers.pop_front();
            return answer;
        }
        return buttons == EPromptButtons::Ok ? EPromptAnswer::Ok : EPromptAnswer::Yes;
    }
    QStringList Asked;
    std::vector<EPromptKind> Kinds;
    std::deque<EPromptAnswer> Answers;

private:
    IPrompter* m_previous;
};

inline QImage SaveArtifact(QWidget* widget, const QString& name) {
    QDir().mkpath(BV_ARTIFACT_DIR);
    const QImage image = widget->grab().toImage();
    image.save(QString(BV_ARTIFACT_DIR) + "/" + name + ".png");
    return image;
}

} // namespace bv::edtest
