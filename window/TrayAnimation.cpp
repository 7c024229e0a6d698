/*
 * Cycles a tray icon through its images on a QTimer, with one transparent frame after the last
 * image. Stop resets to image 0.
 */
#include "window/TrayAnimation.h"

#include <QSystemTrayIcon>
#include <utility>

TTrayAnimation::TTrayAnimation(QSystemTrayIcon& icon, std::vector<QIcon> images)
    : Icon(icon), Images(std::move(images)) {
    Timer.setInterval(IntervalMs);
    QObject::connect(&Timer, &QTimer::timeout, [this] { Step(); });
    // Image 0 appears before Start is ever called.
    Show();
}

void TTrayAnimation::Start() {
    Timer.start();
}

void TTrayAnimation::Stop() {
    Timer.stop();
    Index = 0;
    Show();
}

void TTrayAnimation::Step() {
    const int count = static_cast<int>(Images.size());
    // Index runs 0 .. count, count meaning the empty frame: with two images 0, 1, 2, 0.
    Index = Index >= count ? 0 : Index + 1;
    Show();
}

void TTrayAnimation::Show() {
    if (Index < static_cast<int>(Images.size())) {
        Icon.setIcon(Images[static_cast<std::size_t>(Index)]);
    } else {
        // An icon of the same size that draws nothing.
        QPixmap empty(16, 16);
        empty.fill(Qt::transparent);
        Icon.setIcon(QIcon(empty));
    }
}
