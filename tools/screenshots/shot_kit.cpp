/*
 * Renders windows and dialogs to image files and keeps the sorted list of screenshot sets. Both
 * grab functions draw a title strip over the widget's own pixels and pass the result to the
 * writer, which throws if the file can't be written. Modal dialogs are caught by timers, so that
 * grab has to be armed before the call that blocks in the dialog's own event loop.
 */
#include "shot_kit.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "services/bird_service.h"
#include "shared/ui/window_fit.h"

namespace shots {

using namespace tavrelin;

void settle(int ms) {
    QElapsedTimer t;
    // Each pass handles pending events for at most about 20 ms, so one slow handler can overrun
    // ms; with 0 no events are processed.
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void save(const QImage& image, const fs::path& dir, const std::string& name) {
    const fs::path file = dir / name;
    // QImage picks the format from the file suffix, so name must carry one such as .png.
    if (!image.save(QString::fromStdString(file.string()))) throw std::runtime_error("cannot write " + file.string());
    std::cout << file.string() << '\n';
}

QImage with_title(QWidget* window) {
    const QImage body = window->grab().toImage();
    const int bar = 30;
    QImage image(body.width(), body.height() + bar, QImage::Format_ARGB32);
    image.fill(styles::PALETTE.color("sidebar_dark"));
    QPainter p(&image);
    p.setFont(styles::theme_font(10, true));
    p.setPen(styles::PALETTE.color("text"));
    // As a window manager draws it: the buttons at the right, the title elided before them.
    const int buttons = tavrelin::ui::TITLE_BAR_BUTTONS_WIDTH;
    const QString title = p.fontMetrics().elidedText(window->windowTitle(), Qt::ElideMiddle, body.width() - buttons);
    p.drawText(QRect(10, 0, body.width() - buttons, bar), Qt::AlignVCenter | Qt::AlignLeft, title);
    // Counts from the right edge: in a 400 px wide body the cells start at x = 370, 340 and 310.
    for (int i = 0; i < 3; ++i) p.drawText(QRect(body.width() - 30 * (i + 1), 0, 24, bar), Qt::AlignCenter,
                                           QString::fromUtf8(i == 0 ? "✕" : i == 1 ? "□" : "_"));
    p.drawImage(0, bar, body);
    return image;
}

// Grabs the next modal dialog once it is up, then dismisses it.
void grab_next_modal(const fs::path& dir, const std::string& name) {
    auto* poll = new QTimer;
    poll->setInterval(40);
    QObject::connect(poll, &QTimer::timeout, [poll, dir, name] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        poll->stop();
        poll->deleteLater();
        // The pause lets the dialog finish painting. With modal as context, the callback is
        // dropped if the dialog is destroyed first.
        QTimer::singleShot(150, modal, [modal, dir, name] {
            save(with_title(modal), dir, name);
            // A modal widget that isn't a QDialog is saved but stays open.
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
    });
    poll->start();
}

BirdData demo_bird(const std::string& name, const std::string& ring, const std::string& sex,
                   const std::string& mutation, const std::string& birth, const std::string& cage,
                   const std::string& status) {
    BirdData d;
    d.name = name;
    d.ring_number = ring;
    d.sex = sex;
    d.species = "Serinus canaria";
    d.mutation_visual = mutation;
    d.birth_date = birth;
    d.status = status;
    d.cage_no = cage;
    return d;
}

void grab_window(QWidget* window, const fs::path& dir, const std::string& name) {
    settle();
    save(with_title(window), dir, name);
    window->close();
}

namespace {
std::vector<ShotSet>& registry() {
    // Built on first use, so static initialisers in other files can register sets in whatever
    // order they run.
    static std::vector<ShotSet> sets;
    return sets;
}
}  // namespace

bool add(ShotSet set) {
    auto& sets = registry();
    sets.push_back(std::move(set));
    // Sets with equal order keep their registration order.
    std::stable_sort(sets.begin(), sets.end(), [](const ShotSet& a, const ShotSet& b) { return a.order < b.order; });
    return true;
}

const std::vector<ShotSet>& all() { return registry(); }

}  // namespace shots
