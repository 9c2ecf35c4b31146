// The progress window of a conversion run: status, counter, action, target and hidden
// lines, a bar that is determinate or not, and the stop button. The engine updates it
// between steps and polls it with DoStatus; a pressed stop becomes the silent cancel in
// the caller. What the window looks like is its host's business (PProgress.h).
#pragma once
#include <array>
#include <cstdint>

#include "BBase.h"
#include "BString.h"

class CProgWindow : public CBase {
public:
    // Shows the window with its bar at 0; counter and stop request start at 0.
    CProgWindow();
    // Ends the window.
    ~CProgWindow() override;

    virtual void IncrementCounter();
    virtual void DecrementCounter();
    virtual void ResetStatusString();
    virtual void SetStatusString(int16_t id);
    virtual void ResetActionString();
    virtual void SetActionString(int16_t id);
    // Empties the counter line; the counter keeps its value.
    virtual void ResetCounterString();
    virtual void SetCounterString(int16_t n);
    virtual void ResetTargetString();
    virtual void ResetStatusBar();
    // The bar at done / total on a scale of 0 to 1000 (0 for a total of 0 or less, at
    // most 1000); leaves the indeterminate mode.
    virtual void SetStatusBar(int32_t done, int32_t total);
    virtual void ResetHiddenString();
    // Clears the stop request.
    virtual void DoReset();
    // Switches the bar to indeterminate progress (once), then polls as DoStatus.
    virtual int16_t DoIndetermined();
    // Lets pending events run; 1 when stop was pressed since the last DoReset.
    virtual int16_t DoStatus();
    virtual int16_t DoIdle() { return 1; }
    virtual void BringToFront();

    // The localized 16-bit string id used as the format of the arguments (Bformat).
    template <class... A>
    void SetTargetString(int16_t id, const A&... args)
    {
        const std::array<BArg, sizeof...(A)> list{BArg(args)...};
        SetFormatted(kTarget, id, BArgList(list.data(), list.size()));
    }
    template <class... A>
    void SetHiddenString(int16_t id, const A&... args)
    {
        const std::array<BArg, sizeof...(A)> list{BArg(args)...};
        SetFormatted(kHidden, id, BArgList(list.data(), list.size()));
    }

    // The stop request as the last poll left it, without polling again.
    int16_t StopRequested() const { return fStop; }
    int16_t Counter() const { return fCounter; }

    CProgWindow(const CProgWindow&) = delete;
    CProgWindow& operator=(const CProgWindow&) = delete;

protected:
    enum { kTarget, kHidden };
    void SetFormatted(int which, int16_t id, BArgList args);
    void ShowCounter();

    int16_t fStop;
    int16_t fCounter;
    int16_t fIndeterminate;
    int32_t fShownBar; // the bar's value last shown, -1 when not known
};
