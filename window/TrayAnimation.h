#pragma once

#include <QIcon>
#include <QTimer>
#include <vector>

class QSystemTrayIcon;

// The animation of the notification-area icon while a search runs: every IntervalMs the icon
// shows the next image of its list, and after the last one an empty icon before image 0 again
// (so a list of one image blinks). Stopping shows image 0.
class TTrayAnimation {
  public:
    static constexpr int IntervalMs = 1500;

    // icon must outlive the animation; images holds at least one image.
    TTrayAnimation(QSystemTrayIcon& icon, std::vector<QIcon> images);

    void Start();
    void Stop();
    bool Running() const { return Timer.isActive(); }
    // The image shown: 0 .. image count - 1, or the image count for the empty icon.
    int ImageIndex() const { return Index; }
    // Moves to the next image (what the timer does).
    void Step();

  private:
    void Show();

    QSystemTrayIcon& Icon;
    std::vector<QIcon> Images;
    QTimer Timer;
    int Index = 0;
};
