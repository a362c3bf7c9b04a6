/*
 * Declares AppState, the interface state object shared by QML and C++: read-only properties backed
 * by private fields, invokable operations that change them, and one signal per notifying property
 * plus changed(). Changes are reported through _notify with a bitmask of Field flags, one flag per
 * signal. A settings store, a window control and a stream-URL test are injected. The store is made
 * on first save if none was given, and window operations are skipped when there is no control. The
 * accent fade lives in a QTimer owned through a unique_ptr, a QElapsedTimer and the from and to
 * colours, while AppStateForQml exposes the registry's instance as QML's AppState singleton.
 */
#pragma once

#include "utils/service_registry.h"
#include "state/enums.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QSizeF>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// Forward declarations are enough because these are held only by pointer here; the out-of-line
// destructor deletes the owned ones where their types are complete.
class PersistenceService;
class QTimer;
namespace platform {
class WindowControl;
}

// The interface state shared by several screens. Each operation that notifies
// emits the NOTIFY signal of every property it changed and then one changed().
// Panel sizes and the info-bar analyzer type are saved without notifying:
// screens read them when they are (re)built.
class AppState : public QObject {
    Q_OBJECT

    Q_PROPERTY(Sonavell::AccentColors accentColor READ accentColor NOTIFY accentColorChanged)
    Q_PROPERTY(QColor displayedAccent READ displayedAccent NOTIFY displayedAccentChanged)
    Q_PROPERTY(bool dynamicAccent READ dynamicAccent NOTIFY dynamicAccentChanged)
    Q_PROPERTY(Sonavell::SpectrumType spectrumType READ spectrumType)
    Q_PROPERTY(bool queueVisible READ queueVisible NOTIFY queueVisibleChanged)
    Q_PROPERTY(bool libraryVisible READ libraryVisible NOTIFY libraryVisibleChanged)
    Q_PROPERTY(bool libraryExpanded READ libraryExpanded NOTIFY libraryExpandedChanged)
    Q_PROPERTY(bool playlistPanelVisible READ playlistPanelVisible NOTIFY playlistPanelVisibleChanged)
    Q_PROPERTY(bool settingsOpen READ settingsOpen NOTIFY settingsOpenChanged)
    Q_PROPERTY(bool waveformVisible READ waveformVisible NOTIFY waveformVisibleChanged)
    Q_PROPERTY(double infoBarHeight READ infoBarHeight)
    Q_PROPERTY(double waveformHeight READ waveformHeight)
    Q_PROPERTY(double queuePanelWidth READ queuePanelWidth)
    Q_PROPERTY(double libraryDockedHeight READ libraryDockedHeight)
    Q_PROPERTY(double libraryPanelWidth READ libraryPanelWidth)
    Q_PROPERTY(bool videoFullscreen READ videoFullscreen NOTIFY videoFullscreenChanged)
    Q_PROPERTY(bool miniPlayer READ miniPlayer NOTIFY miniPlayerChanged)
    Q_PROPERTY(double miniPlayerWidth READ miniPlayerWidth WRITE setMiniPlayerWidth NOTIFY miniPlayerWidthChanged)
    Q_PROPERTY(Sonavell::SettingsTab settingsTab READ settingsTab NOTIFY settingsTabChanged)
    Q_PROPERTY(Sonavell::ContentVisualizerMode contentVisualizerMode READ contentVisualizerMode NOTIFY
                   contentVisualizerModeChanged)
    Q_PROPERTY(Sonavell::SpectrumType contentSpectrumType READ contentSpectrumType NOTIFY contentSpectrumTypeChanged)
    Q_PROPERTY(Sonavell::ContentVuMeterMode contentVuMeterMode READ contentVuMeterMode NOTIFY contentVuMeterModeChanged)
    Q_PROPERTY(bool contentAnalyzerDaw READ contentAnalyzerDaw NOTIFY contentAnalyzerDawChanged)
    Q_PROPERTY(bool contentVuMeterWide READ contentVuMeterWide NOTIFY contentVuMeterWideChanged)
    Q_PROPERTY(QVariant selectedPlaylistId READ selectedPlaylistIdVariant NOTIFY selectedPlaylistIdChanged)
    Q_PROPERTY(QVariant selectedPlaylistPaths READ selectedPlaylistPathsVariant NOTIFY selectedPlaylistPathsChanged)
    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY searchOpenChanged)
    Q_PROPERTY(bool searchFocused READ searchFocused WRITE setSearchFocused)
    Q_PROPERTY(QString librarySearchQuery READ librarySearchQuery NOTIFY librarySearchQueryChanged)
    Q_PROPERTY(QString queueSearchQuery READ queueSearchQuery NOTIFY queueSearchQueryChanged)
    Q_PROPERTY(QVariant pendingFocusPath READ pendingFocusPathVariant NOTIFY pendingFocusPathChanged)
    Q_PROPERTY(int libraryListFocusNonce READ libraryListFocusNonce NOTIFY libraryListFocusNonceChanged)
    Q_PROPERTY(int librarySearchFocusNonce READ librarySearchFocusNonce NOTIFY librarySearchFocusNonceChanged)
    Q_PROPERTY(int queueBlurNonce READ queueBlurNonce NOTIFY queueBlurNonceChanged)
    // The choices of the accent and analyzer-type menus, in declaration order:
    // {value, label, color} per accent preset, {value, label} per spectrum
    // type; value is the enumeration's number, as the setters take it.
    Q_PROPERTY(QVariantList accentPresets READ accentPresets CONSTANT)
    Q_PROPERTY(QVariantList spectrumTypes READ spectrumTypes CONSTANT)

public:
    // Starts with the defaults below and the MediaFiles stream test. Nothing is loaded until
    // loadAccentAndVisualizers and loadPanels run.
    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    // Where the settings writes go (defaults to the app-wide store) and which
    // window the full-screen and mini-player operations drive (none: skipped).
    void setPersistence(std::unique_ptr<PersistenceService> persistence);
    // Stored as given and never deleted by AppState. It must outlive every call that drives the
    // window, or be set back to null.
    void setWindowControl(platform::WindowControl* window) { _window = window; }
    // The stream-URL test used by focusInLibrary (the resolver's by default).
    void setStreamUrlTest(std::function<bool(const QString&)> test) { _isStreamUrl = std::move(test); }

    Sonavell::AccentColors accentColor() const { return _accentColor; }
    QColor displayedAccent() const { return _displayedAccent; }
    // The two ends of the current or last fade. Both keep their last values after the fade ends.
    QColor accentFrom() const { return _accentFrom; }
    QColor accentTo() const { return _accentTo; }
    // True from the start of a fade until its last frame, or until a new fade or initAccentColor
    // stops it.
    bool accentAnimating() const { return _accentTicker != nullptr; }
    bool dynamicAccent() const { return _dynamicAccent; }
    // Has no NOTIFY signal, so a QML binding reads it once and does not update when
    // setSpectrumType runs.
    Sonavell::SpectrumType spectrumType() const { return _spectrumType; }
    // Each of these returns the same cached list on every call.
    QVariantList accentPresets() const;
    QVariantList spectrumTypes() const;
    bool queueVisible() const { return _queueVisible; }
    bool libraryVisible() const { return _libraryVisible; }
    bool libraryExpanded() const { return _libraryExpanded; }
    bool playlistPanelVisible() const { return _playlistPanelVisible; }
    bool settingsOpen() const { return _settingsOpen; }
    bool waveformVisible() const { return _waveformVisible; }
    double infoBarHeight() const { return _infoBarHeight; }
    double waveformHeight() const { return _waveformHeight; }
    double queuePanelWidth() const { return _queuePanelWidth; }
    double libraryDockedHeight() const { return _libraryDockedHeight; }
    double libraryPanelWidth() const { return _libraryPanelWidth; }
    bool videoFullscreen() const { return _videoFullscreen; }
    // Queue visibility recorded on entering video full screen and put back on leaving it.
    bool queueVisibleBeforeFullscreen() const { return _queueVisibleBeforeFullscreen; }
    bool miniPlayer() const { return _miniPlayer; }
    double miniPlayerWidth() const { return _miniPlayerWidth; }
    // Panel visibility recorded by enterMiniPlayer and restored by exitMiniPlayer.
    bool queueVisibleBeforeMini() const { return _queueVisibleBeforeMini; }
    bool libraryVisibleBeforeMini() const { return _libraryVisibleBeforeMini; }
    bool waveformVisibleBeforeMini() const { return _waveformVisibleBeforeMini; }
    // Whether the last entry into the mini player left video full screen on
    // the way: the window has only been asked to leave it, and reports the
    // screen's geometry until the window manager gives the old size back.
    bool miniLeftFullscreen() const { return _miniLeftFullscreen; }
    Sonavell::SettingsTab settingsTab() const { return _settingsTab; }
    Sonavell::ContentVisualizerMode contentVisualizerMode() const { return _contentVisualizerMode; }
    Sonavell::SpectrumType contentSpectrumType() const { return _contentSpectrumType; }
    Sonavell::ContentVuMeterMode contentVuMeterMode() const { return _contentVuMeterMode; }
    bool contentAnalyzerDaw() const { return _contentAnalyzerDaw; }
    bool contentVuMeterWide() const { return _contentVuMeterWide; }
    // Absent means no playlist is selected. QML sees these values through the Variant forms below.
    std::optional<int> selectedPlaylistId() const { return _selectedPlaylistId; }
    std::optional<QStringList> selectedPlaylistPaths() const { return _selectedPlaylistPaths; }
    QVariant selectedPlaylistIdVariant() const;
    QVariant selectedPlaylistPathsVariant() const;
    bool searchOpen() const { return _searchOpen; }
    bool searchFocused() const { return _searchFocused; }
    QString librarySearchQuery() const { return _librarySearchQuery; }
    QString queueSearchQuery() const { return _queueSearchQuery; }
    // Set by focusInLibrary and cleared, without a signal, by consumeLibraryFocus.
    std::optional<QString> pendingFocusPath() const { return _pendingFocusPath; }
    QVariant pendingFocusPathVariant() const;
    // Counters whose value carries no meaning of its own: each increment is a one-shot request,
    // seen by listeners through the change signal.
    int libraryListFocusNonce() const { return _libraryListFocusNonce; }
    int librarySearchFocusNonce() const { return _librarySearchFocusNonce; }
    int queueBlurNonce() const { return _queueBlurNonce; }

    // Written by the focus listeners of the search fields, without notifying.
    void setSearchFocused(bool focused) { _searchFocused = focused; }
    // Notifies only when the width changes; saved by the window listener.
    void setMiniPlayerWidth(double width);

    // Start-up load of the stored interface settings, written without notifying.
    void loadAccentAndVisualizers(const PersistenceService& settings);
    // Reads four panel visibilities and five sizes, and sets the mini-player width through its
    // setter.
    void loadPanels(const PersistenceService& settings);

    // Opens on the general tab unless another tab is given.
    Q_INVOKABLE void openSettings(Sonavell::SettingsTab tab = Sonavell::SettingsTab::general);
    Q_INVOKABLE void closeSettings();
    Q_INVOKABLE void setSettingsTab(Sonavell::SettingsTab tab);
    // Toggling the queue, library, playlist panel or waveform flips, saves and notifies; toggling
    // the expanded library does not save.
    Q_INVOKABLE void toggleQueue();
    Q_INVOKABLE void toggleLibrary();
    Q_INVOKABLE void togglePlaylistPanel();
    Q_INVOKABLE void toggleWaveform();
    Q_INVOKABLE void toggleLibraryExpanded();
    // These size setters only store the value, with no signal and no check for an unchanged value.
    Q_INVOKABLE void setQueuePanelWidth(double width);
    Q_INVOKABLE void setLibraryPanelWidth(double width);
    Q_INVOKABLE void setLibraryDockedHeight(double height);
    Q_INVOKABLE void setInfoBarHeight(double height);
    Q_INVOKABLE void setWaveformHeight(double height);
    Q_INVOKABLE void setSpectrumType(Sonavell::SpectrumType type);
    Q_INVOKABLE void setContentVisualizerMode(Sonavell::ContentVisualizerMode mode);
    Q_INVOKABLE void setContentSpectrumType(Sonavell::SpectrumType type);
    Q_INVOKABLE void setContentVuMeter(Sonavell::ContentVuMeterMode mode);
    Q_INVOKABLE void setContentAnalyzerDaw(bool daw);
    Q_INVOKABLE void setContentVuMeterWide(bool wide);
    // Also turns dynamic accent off; both the accent and the flag are saved.
    Q_INVOKABLE void setAccentColor(Sonavell::AccentColors accent);
    Q_INVOKABLE void setDynamicAccent();
    // Callable from C++ only. Applies whatever accent it is given, animated but not saved, whether
    // or not dynamic mode is on.
    void applyDynamicAccent(Sonavell::AccentColors accent);
    // Start-up form: sets the accent and the shown colour at once, with no fade and no signal.
    void initAccentColor(Sonavell::AccentColors accent);
    // C++ callers pass the id as std::optional<int>.
    void selectPlaylist(std::optional<int> id, std::optional<QStringList> paths = std::nullopt);
    // QML form: null or undefined stands for absent.
    Q_INVOKABLE void selectPlaylist(const QVariant& id, const QVariant& paths = QVariant());
    // Shows the docked library, selects -3 for a stream path or no playlist otherwise, and leaves
    // the path pending for the library to pick up.
    Q_INVOKABLE void focusInLibrary(const QString& path);
    Q_INVOKABLE void consumeLibraryFocus();
    // Each of these bumps its nonce, so the listening view acts again even on a repeated request.
    Q_INVOKABLE void focusLibraryList();
    Q_INVOKABLE void focusLibrarySearch();
    Q_INVOKABLE void blurQueue();
    Q_INVOKABLE void setLibrarySearchQuery(const QString& query);
    Q_INVOKABLE void setQueueSearchQuery(const QString& query);
    // Closing search by either route also clears searchFocused.
    Q_INVOKABLE void toggleSearch();
    Q_INVOKABLE void closeSearch();
    // Full screen hides the queue and restores it on leaving. The exit call does nothing when
    // video is not full screen.
    Q_INVOKABLE void toggleVideoFullscreen();
    Q_INVOKABLE void exitVideoFullscreen();
    // Entering leaves full screen if needed and hides the queue, library and waveform. Exit
    // restores them and resets the window's size limits, aspect ratio, always-on-top and bounds.
    // Both ignore a call made in the wrong mode.
    Q_INVOKABLE void enterMiniPlayer();
    Q_INVOKABLE void exitMiniPlayer(QSizeF size, QPointF position, bool wasMaximized = false);

    // The accent animation's colour after `elapsedMs` of its 350 ms.
    static QColor accentFrame(const QColor& from, const QColor& to, qint64 elapsedMs);
    // Used both for clamping the frame time and for the point at which _onAccentFrame stops the
    // timer.
    static constexpr int accentAnimationMs = 350;

signals:
    // Emitted once per _notify, after the specific signals.
    void changed();
    void accentColorChanged();
    void displayedAccentChanged();
    void dynamicAccentChanged();
    void queueVisibleChanged();
    void libraryVisibleChanged();
    void libraryExpandedChanged();
    void playlistPanelVisibleChanged();
    void settingsOpenChanged();
    void waveformVisibleChanged();
    void videoFullscreenChanged();
    void miniPlayerChanged();
    void miniPlayerWidthChanged();
    void settingsTabChanged();
    void contentVisualizerModeChanged();
    void contentSpectrumTypeChanged();
    void contentVuMeterModeChanged();
    void contentAnalyzerDawChanged();
    void contentVuMeterWideChanged();
    void selectedPlaylistIdChanged();
    void selectedPlaylistPathsChanged();
    void searchOpenChanged();
    void librarySearchQueryChanged();
    void queueSearchQueryChanged();
    void pendingFocusPathChanged();
    void libraryListFocusNonceChanged();
    void librarySearchFocusNonceChanged();
    void queueBlurNonceChanged();

private:
    // One bit per notifying property, in the order _notify emits them. The 27 bits in use leave
    // quint32 room for five more.
    enum Field : quint32 {
        fAccentColor = 1u << 0,
        fDisplayedAccent = 1u << 1,
        fDynamicAccent = 1u << 2,
        fQueueVisible = 1u << 3,
        fLibraryVisible = 1u << 4,
        fLibraryExpanded = 1u << 5,
        fPlaylistPanelVisible = 1u << 6,
        fSettingsOpen = 1u << 7,
        fWaveformVisible = 1u << 8,
        fVideoFullscreen = 1u << 9,
        fMiniPlayer = 1u << 10,
        fMiniPlayerWidth = 1u << 11,
        fSettingsTab = 1u << 12,
        fContentVisualizerMode = 1u << 13,
        fContentSpectrumType = 1u << 14,
        fContentVuMeterMode = 1u << 15,
        fContentAnalyzerDaw = 1u << 16,
        fContentVuMeterWide = 1u << 17,
        fSelectedPlaylistId = 1u << 18,
        fSelectedPlaylistPaths = 1u << 19,
        fSearchOpen = 1u << 20,
        fLibrarySearchQuery = 1u << 21,
        fQueueSearchQuery = 1u << 22,
        fPendingFocusPath = 1u << 23,
        fLibraryListFocusNonce = 1u << 24,
        fLibrarySearchFocusNonce = 1u << 25,
        fQueueBlurNonce = 1u << 26,
    };
    // Emits the signals of the given fields, then changed().
    void _notify(quint32 fields);
    // Stops any running fade, then starts one toward target unless that colour is already shown.
    void _animateAccentTo(const QColor& target);
    void _stopAccentTicker();
    // Timer slot: writes the blended colour and stops the timer once the full duration has passed.
    void _onAccentFrame();
    // Creates the default store when needed; used only for saves.
    PersistenceService& _settings();

    // Owned by AppState. Replaced by setPersistence and created by _settings when still empty.
    std::unique_ptr<PersistenceService> _persistence;
    platform::WindowControl* _window = nullptr;
    // May be empty, in which case no path counts as a stream.
    std::function<bool(const QString&)> _isStreamUrl;

    Sonavell::AccentColors _accentColor = Sonavell::AccentColors::white;
    // The shown, from and to colours start equal, so the first fade begins from this colour.
    QColor _displayedAccent = QColor::fromRgba(0xFFAFAFAF);
    // Non-null exactly while a fade runs. On stop it is released to deleteLater rather than
    // destroyed in place.
    std::unique_ptr<QTimer> _accentTicker;
    // Restarted with each fade; every frame's progress comes from its elapsed time.
    QElapsedTimer _accentClock;
    QColor _accentFrom = QColor::fromRgba(0xFFAFAFAF);
    QColor _accentTo = QColor::fromRgba(0xFFAFAFAF);
    bool _dynamicAccent = false;
    Sonavell::SpectrumType _spectrumType = Sonavell::SpectrumType::filledWave;
    bool _queueVisible = true;
    bool _libraryVisible = true;
    bool _libraryExpanded = false;
    bool _playlistPanelVisible = true;
    bool _settingsOpen = false;
    bool _waveformVisible = false;
    double _infoBarHeight = 72;
    double _waveformHeight = 60;
    double _queuePanelWidth = 280;
    double _libraryDockedHeight = 300;
    double _libraryPanelWidth = 180;
    bool _videoFullscreen = false;
    // Overwritten on each entry into full screen before it is read back.
    bool _queueVisibleBeforeFullscreen = true;
    bool _miniPlayer = false;
    double _miniPlayerWidth = 320;
    bool _queueVisibleBeforeMini = true;
    bool _libraryVisibleBeforeMini = false;
    bool _waveformVisibleBeforeMini = true;
    bool _miniLeftFullscreen = false;
    Sonavell::SettingsTab _settingsTab = Sonavell::SettingsTab::general;
    Sonavell::ContentVisualizerMode _contentVisualizerMode = Sonavell::ContentVisualizerMode::analyzersArtwork;
    Sonavell::SpectrumType _contentSpectrumType = Sonavell::SpectrumType::bars;
    Sonavell::ContentVuMeterMode _contentVuMeterMode = Sonavell::ContentVuMeterMode::themed;
    bool _contentAnalyzerDaw = false;
    bool _contentVuMeterWide = false;
    // Absent, not empty, means nothing is selected; an empty list is a present value in its own
    // right.
    std::optional<int> _selectedPlaylistId;
    std::optional<QStringList> _selectedPlaylistPaths;
    bool _searchOpen = false;
    bool _searchFocused = false;
    QString _librarySearchQuery;
    QString _queueSearchQuery;
    std::optional<QString> _pendingFocusPath;
    // These counters start at 0 and only increase.
    int _libraryListFocusNonce = 0;
    int _librarySearchFocusNonce = 0;
    int _queueBlurNonce = 0;
};

// QML's AppState is the registry's instance (see ServiceRegistry::forQml).
struct AppStateForQml {
    // Lets QML register AppState as a singleton without QML macros on AppState itself.
    Q_GADGET
    QML_FOREIGN(AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_SINGLETON
public:
    static AppState* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<AppState>(); }
};
