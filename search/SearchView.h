#pragma once

#include <string>
#include <vector>

// What a search session shows and asks, as the window or the command line presents it. Every
// call comes on the main thread.
class TSearchView {
  public:
    virtual ~TSearchView() = default;

    // The one-line status text (the status bar).
    virtual std::string StatusText() const = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    // Appends one line to the message list; lines are never removed.
    virtual void AppendMessage(const std::string& line) = 0;
    // The two progress lines, and whether they are shown.
    virtual void SetProgressLine1(const std::string& text) = 0;
    virtual void SetProgressLine2(const std::string& text) = 0;
    virtual void ShowProgress(bool shown) = 0;
    // Empties the results list, hides the results page pane, shows the messages tab and the
    // search tab: the view a new search starts from.
    virtual void ResetResults() = 0;
    // Adds a found page (already tidied) to the results list, checked, at its sorted place.
    virtual void AddResult(const std::string& address) = 0;
    // The enabled state of the search and stop buttons.
    virtual void SetSearchEnabled(bool enabled) = 0;
    virtual void SetStopEnabled(bool enabled) = 0;
    // Asks whether to search the cache instead of the network; true for yes.
    virtual bool AskUseCache(const std::string& text, const std::string& caption) = 0;
    // Starts or stops the notification icon's animation.
    virtual void SetTrayAnimation(bool running) = 0;
    // The histories changed (the boxes show them).
    virtual void ShowHistories(const std::vector<std::string>& sites,
                               const std::vector<std::string>& queries) = 0;
    // Closes the window (after a confirmed close, when the search has finished).
    virtual void CloseWindow() = 0;
};
