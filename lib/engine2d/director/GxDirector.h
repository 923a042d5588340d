#pragma once
// The director: the engine's single controller. It owns the scene stack and
// the running scene, the scheduler every node uses, the window size in
// points and pixels, the projection and the frame loop, which a display
// link on the run loop drives (the window's refreshes in the app, the
// manual clock or explicit ticks in tests).
//
// It is a view controller whose view is the GL view, so a screen that
// contains it forwards its appearance: appearing starts the animation,
// disappearing stops it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/engine2d/director/GxGLView.h"
#include "lib/engine2d/mathlib/Geometry.h"
#include "lib/engine2d/nodes/GxNode.h"
#include "lib/engine2d/nodes/GxScene.h"
#include "platform/foundation/DisplayLink.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakRef.h"
#include "platform/ui/ViewController.h"

namespace engine2d {

enum GxDirectorProjection { kGxDirectorProjection2D = 0, kGxDirectorProjection3D = 1, kGxDirectorProjectionCustom = 2 };

// The director does not keep its delegate: one that is gone is asked
// nothing (the director answers as without a delegate).
class GxDirectorDelegate : public foundation::Referenceable {
public:
    virtual ~GxDirectorDelegate() = default;
    virtual void updateProjection() {}
    virtual bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) { return true; }
};

// A statistics label made by the label library from the character-map image.
struct GxStatsLabel {
    GxNodeRef node;
    std::function<void(const std::string&)> setString;
    // Lets the picture go from the texture cache (labels made again, for a
    // new scale, load it anew); may be empty.
    std::function<void()> dropPicture;
};
using GxStatsLabelMaker = std::function<std::optional<GxStatsLabel>(
    const std::string& text, const std::string& imagePath, int itemWidth, int itemHeight, char startChar)>;

// The character-map label of the label library (lib/engine2d/labels), with
// its picture loaded as RGBA4444: what the director draws its statistics
// with unless a maker is set.
std::optional<GxStatsLabel> gxMakeStatsLabel(const std::string& text, const std::string& imagePath, int itemWidth,
                                             int itemHeight, char startChar);

class GxDirector : public ui::ViewController {
public:
    static GxDirector& sharedDirector();
    // The shared director when it was made and is not being destroyed; no
    // director is made here.
    static GxDirector* existingDirector();
    GxDirector();
    ~GxDirector() override;
    const char* className() const override { return "GxDirector"; }
    std::string description() const;

    // The view. A new view (or a new context) starts with a fresh GL state cache.
    void setView(const std::shared_ptr<GxGLView>& view);
    const std::shared_ptr<GxGLView>& openGLView() const { return view_; }

    // Scenes. replaceScene on an empty stack pushes; popScene on an empty stack does nothing.
    void runWithScene(const std::shared_ptr<GxScene>& scene);
    void pushScene(const std::shared_ptr<GxScene>& scene);
    void popScene();
    void replaceScene(const std::shared_ptr<GxScene>& scene);
    void end();
    const std::shared_ptr<GxScene>& runningScene() const { return runningScene_; }
    // The scene the next frame switches to (nullptr when none is pending).
    const std::shared_ptr<GxScene>& nextScene() const { return nextScene_; }
    // The scene a change asked for now changes from: the running scene, or,
    // while a scene is told its entrance is over inside a switch, the one
    // the director is switching to.
    const std::shared_ptr<GxScene>& sceneOnStage() const {
        return deferChanges_ && switchingTo_ ? switchingTo_ : runningScene_;
    }
    // Tells `scene` its entrance is over (a transition leaving the stage to
    // it does). Inside the director's switch, the scene changes it asks for
    // are made once the switch is done, from the scene switched to: made at
    // once they would leave that scene running off the stage, or entered
    // twice, or take the leaving transition as another's outgoing scene.
    void finishEntrance(GxScene& scene);
    size_t sceneCount() const { return scenesStack_.size(); }
    // Whether `scene` is on the stack (running, or waiting under a pushed one).
    bool holdsScene(const GxScene* scene) const;
    bool sendCleanupToScene() const { return sendCleanupToScene_; }
    const GxNodeRef& notificationNode() const { return notificationNode_; }
    void setNotificationNode(GxNodeRef n) {
        notificationNode_ = std::move(n);
        frameDue_ = true;
    }

    // The frame loop.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return isAnimating_; }
    double animationInterval() const { return animationInterval_; }
    void setAnimationInterval(double interval);
    // Paused, frames come four times a second and the scheduler stands.
    // Both tell the observers of isPaused when they change it.
    void pause();
    void resume();
    bool isPaused() const { return isPaused_; }
    using PausedObserver = std::function<void(bool isPaused)>;
    // Called with the new value after each change, in the order added;
    // the token removes it. The reset between cases drops them all.
    uint64_t addIsPausedObserver(PausedObserver observer);
    void removeIsPausedObserver(uint64_t token);
    // One frame: the scheduler ticks, and the scene is drawn and presented.
    void drawScene();
    // One frame of the display link: the scheduler ticks, but the scene is
    // drawn only when it may have changed since the frame last drawn (a
    // change noted in gxSceneChanges, actions running, a scene to switch
    // to, the statistics, a new view, projection or scale, the paused rate):
    // a frame of an unchanged scene is the one the view shows already.
    void mainLoop();
    // Whether the next frame of the display link draws.
    bool needsFrame() const;
    float dt() const { return dt_; }
    bool nextDeltaTimeZero() const { return nextDeltaTimeZero_; }
    void setNextDeltaTimeZero(bool z) { nextDeltaTimeZero_ = z; }
    // Frames run (the scheduler ticked), drawn or not.
    unsigned totalFrames() const { return totalFrames_; }
    float secondsPerFrame() const { return secondsPerFrame_; }
    const std::shared_ptr<foundation::DisplayLink>& displayLink() const { return displayLink_; }
    const std::shared_ptr<GxScheduler>& scheduler() const { return scheduler_; }
    // Another scheduler, ticked from the next frame on; nullptr is refused.
    void setScheduler(std::shared_ptr<GxScheduler> s);
    const std::shared_ptr<GxActionManager>& actionManager() const { return actionManager_; }
    // Another action manager takes the old one's place: stepped first in
    // every frame (the old one no more) and given to the nodes made from
    // now on; nodes made before keep theirs. nullptr is refused.
    void setActionManager(std::shared_ptr<GxActionManager> m);
    // The thread that draws: the one that made the director (the main
    // thread), where the engine's work is sent (performBlock).
    foundation::RunLoop& runningThread() const { return *runningThread_; }
    // The shared director's running thread, without making the director:
    // the main thread while there is none.
    static foundation::RunLoop& sharedRunningThread();

    // Projection and GL defaults.
    int projection() const { return projection_; }
    void setProjection(int projection);
    void reshapeProjection(ui::Size pixels);
    float getZEye() const;
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    void setGLDefaultValues();

    // Sizes and points.
    Size winSize() const { return winSizeInPoints_; }
    Size winSizeInPixels() const { return winSizeInPixels_; }
    Point convertToGL(Point ui) const;

    // Receives the view's touches while a view is set.
    const std::shared_ptr<GxTouchDispatcher>& touchDispatcher() const { return touchDispatcher_; }
    void setTouchDispatcher(std::shared_ptr<GxTouchDispatcher> d);
    Point convertToUI(Point gl) const;
    float contentScaleFactor() const;
    void setContentScaleFactor(float scale);
    void updateContentScaleFactor();
    // Scale 2 when the main screen has it; answers whether the request holds.
    bool enableRetinaDisplay(bool enable);

    // Statistics.
    bool displayStats() const { return displayStats_; }
    // Turning the overlay on or off is a change the next frame draws.
    void setDisplayStats(bool d) {
        if (d != displayStats_) frameDue_ = true;
        displayStats_ = d;
    }
    void createStatsLabel();
    bool hasStatsLabels() const { return FPSLabel_.has_value(); }
    // Another maker of the labels than gxMakeStatsLabel (nullptr: that one).
    static void setStatsLabelMaker(GxStatsLabelMaker maker);
    // Where the statistics image is looked for (the bundle's images folder).
    static std::string statsImagePath();

    GxDirectorDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(GxDirectorDelegate* d) { delegate_ = d; }

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    // Empties what can be loaded again: the bitmap-font descriptions, the
    // textures nothing but their cache holds and the file look-ups.
    void purgeCachedData();
    // purgeCachedData, then what any view controller does.
    void didReceiveMemoryWarning() override;

    // The caches of the libraries built on the director (textures, sprite
    // frames, animations, bitmap fonts) register how they are emptied when
    // they are first made; end() and purgeCachedData() call what is there.
    enum class CachePurge { BitmapFonts, Animations, SpriteFrames, Textures, UnusedTextures, Count_ };
    static void registerCachePurge(CachePurge which, std::function<void()> purge);

private:
    // Back to the settings of a new director (the reset between test cases,
    // after end()).
    void forgetSettings();
    // Whether this is the shared director, whose scheduler, action manager
    // and dispatcher the nodes take.
    bool isShared() const;
    void setNextScene();
    // Keeps `change` for the end of a switch under way; false when none is.
    bool deferredPastSwitch(std::function<void()> change);
    void runFrame(bool draw);
    void runFrameSteps(bool draw);
    // Back to no GL state cached (in `context`, made current for it, when
    // there is one) and no matrix stacks.
    void resetGLState(gl::Context* context);
    void scheduleActionManager();
    void calculateDeltaTime();
    void showStats();
    void calculateMPF();
    void setPaused(bool paused);

    double animationInterval_ = 1.0 / 60, oldAnimationInterval_ = 1.0 / 60;
    bool displayStats_ = false;
    unsigned frames_ = 0, totalFrames_ = 0;
    float secondsPerFrame_ = 0, accumDt_ = 0, frameRate_ = 0;
    std::optional<GxStatsLabel> FPSLabel_, SPFLabel_, drawsLabel_;
    bool isPaused_ = false, isAnimating_ = false;
    std::vector<std::pair<uint64_t, PausedObserver>> pausedObservers_;
    uint64_t nextPausedObserver_ = 1, pausedChanges_ = 0;
    std::shared_ptr<GxScene> runningScene_, nextScene_;
    // While a switch is under way: the scene it switches to; while a scene
    // is told there that its entrance is over, the scene changes it asks
    // for, made once the switch is done.
    std::shared_ptr<GxScene> switchingTo_;
    bool deferChanges_ = false;
    std::vector<std::function<void()>> changesAfterSwitch_;
    GxNodeRef notificationNode_;
    bool sendCleanupToScene_ = false;
    std::vector<std::shared_ptr<GxScene>> scenesStack_;
    double lastUpdate_ = 0;
    float dt_ = 0;
    bool nextDeltaTimeZero_ = false;
    int projection_ = kGxDirectorProjection3D;
    std::shared_ptr<GxTouchDispatcher> touchDispatcher_;
    foundation::WeakRef<GxDirectorDelegate> delegate_;
    Size winSizeInPoints_, winSizeInPixels_;
    std::shared_ptr<GxScheduler> scheduler_;
    std::shared_ptr<GxActionManager> actionManager_;
    std::shared_ptr<GxGLView> view_;
    uint64_t viewContextId_ = 0;
    bool isContentScaleSupported_ = false;
    std::shared_ptr<foundation::DisplayLink> displayLink_;
    double lastDisplayTime_ = 0;
    // The scene-change count when the last frame was drawn; a frame is due
    // whatever it says while frameDue_ holds.
    uint64_t drawnChanges_ = 0;
    bool frameDue_ = true;
    // Frames being run (one inside another when a layout draws), and the GL
    // reset an end() made meanwhile left for when they are over.
    int framesInProgress_ = 0;
    bool glResetPending_ = false;
    std::shared_ptr<gl::Context> glResetContext_;
    foundation::RunLoop* runningThread_ = &foundation::RunLoop::current();
};

}  // namespace engine2d
