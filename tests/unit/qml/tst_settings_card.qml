import QtQuick
import QtTest
import Sonavell
import SonavellTest

// The settings card's wiring: tabs and DONE, the accent drop-down, the
// crossfade switch and slider, the AUDIO rows, and the ABOUT links.
Item {
    id: page
    width: 800
    height: 640

    PlaybackFixture { id: playback }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    Component {
        id: updateFixture
        UpdateFixture {}
    }

    Component {
        id: cardComponent
        SettingsModule { x: 80; y: 40; width: 640; height: 548 }
    }

    TestCase {
        name: "SettingsCard"
        when: windowShown

        function make(tab) {
            AppState.openSettings(tab)
            const card = createTemporaryObject(cardComponent, page)
            verify(card)
            waitForRendering(card)
            return card
        }
        function body(card) {
            return findChild(card, "settingsBody").item
        }
        function chooseFrom(dropdown, index) {
            mouseClick(dropdown)
            verify(dropdown.opened)
            waitForRendering(dropdown.menu)
            mouseClick(findChild(dropdown.menu, "item" + index))
            verify(!dropdown.opened)
        }

        function cleanup() {
            AppState.closeSettings()
        }

        function test_tabsMakeTheirViewAndDoneCloses_data() {
            return [
                { tag: "GENERAL", tab: Enums.SettingsTab.general, probe: "accentDropdown" },
                { tag: "AUDIO", tab: Enums.SettingsTab.audioOutput, probe: "driverRow" },
                { tag: "ABOUT", tab: Enums.SettingsTab.about, probe: "versionRow" },
            ]
        }
        function test_tabsMakeTheirViewAndDoneCloses(data) {
            const card = make(Enums.SettingsTab.general)
            const general = body(card)
            mouseClick(findChild(card, "tab" + data.tag))
            compare(AppState.settingsTab, data.tab)
            verify(findChild(body(card), data.probe))
            // Another tab's view is a new one: what the old one held is gone.
            compare(body(card) === general, data.tab === Enums.SettingsTab.general)
            mouseClick(findChild(card, "doneButton"))
            verify(!AppState.settingsOpen)
        }

        function test_accentDropdown() {
            const card = make(Enums.SettingsTab.general)
            const dropdown = findChild(card, "accentDropdown")
            compare(dropdown.items.length, 15)
            compare(dropdown.items[0].label, "DYNAMIC")
            compare(dropdown.items[0].value, "dynamic")
            compare(dropdown.items[7].label, "ACID LIME")
            compare(dropdown.items[14].label, "PINK")
            verify(dropdown.items.every(i => i.enabled))

            AppState.setDynamicAccent()
            compare(dropdown.shownLabel, "DYNAMIC")
            // A preset turns the dynamic accent off and shows itself.
            chooseFrom(dropdown, 7)
            verify(!AppState.dynamicAccent)
            compare(AppState.accentColor, Enums.AccentColors.acidLime)
            compare(dropdown.shownLabel, "ACID LIME")
            chooseFrom(dropdown, 0)
            verify(AppState.dynamicAccent)
            compare(dropdown.shownLabel, "DYNAMIC")
        }

        function test_crossfadeSlider() {
            AudioService.setCrossfadeEnabled(false)
            AudioService.setCrossfadeDurationMs(5000)
            const card = make(Enums.SettingsTab.general)
            const slider = findChild(card, "crossfadeSlider")
            const value = findChild(card, "crossfadeValue")
            verify(!slider.visible)
            mouseClick(findChild(findChild(card, "crossfadeToggle"), "checkBox"))
            verify(AudioService.crossfadeEnabled)
            verify(slider.visible)
            waitForRendering(slider)
            compare(value.text, "5s")

            // A drag from the left end to the right stores every second passed.
            const stored = []
            const watch = (() => stored.push(AudioService.crossfadeDurationMs))
            AudioService.crossfadeDurationMsChanged.connect(watch)
            const y = slider.height / 2
            const left = slider.leftPadding
            const span = slider.availableWidth
            mousePress(slider, left, y)
            compare(value.text, "1s")
            for (let i = 1; i <= 40; ++i)
                mouseMove(slider, left + span * i / 40, y)
            mouseRelease(slider, left + span, y)
            AudioService.crossfadeDurationMsChanged.disconnect(watch)
            compare(stored, [1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000])
            compare(value.text, "10s")
            verify(!slider.activeFocus)

            mouseClick(findChild(findChild(card, "crossfadeToggle"), "checkBox"))
            verify(!AudioService.crossfadeEnabled)
            verify(!slider.visible)
        }

        function test_fileAssociationButtons() {
            const card = make(Enums.SettingsTab.general)
            const register = findChild(card, "registerButton")
            const remove = findChild(card, "removeButton")
            const result = findChild(card, "associationResult")
            verify(!result.visible)
            mouseClick(register)
            // Busy at once: neither button takes a press and both show the hourglass.
            verify(register.disabled && remove.disabled)
            verify(!findChild(register, "label").visible)
            verify(findChild(remove, "icon").visible)
            mouseClick(remove)
            tryCompare(result, "text", "Registered successfully.", 5000)
            verify(result.visible)
            verify(!register.disabled && !remove.disabled)
            verify(findChild(register, "label").visible)
            mouseClick(remove)
            tryCompare(result, "text", "Unregistered.", 5000)
        }

        function test_closedMidRunShowsNothingOnReopening() {
            const card = make(Enums.SettingsTab.general)
            mouseClick(findChild(card, "registerButton"))
            verify(findChild(card, "registerButton").disabled)
            card.destroy()
            wait(500) // the run ends with no card to tell
            const again = make(Enums.SettingsTab.general)
            verify(!findChild(again, "associationResult").visible)
            verify(!findChild(again, "registerButton").disabled)
        }

        function test_audioRows() {
            const card = make(Enums.SettingsTab.audioOutput)
            const driver = findChild(findChild(card, "driverRow"), "dropdown")
            compare(driver.shownLabel, "Auto")
            const device = findChild(findChild(card, "deviceRow"), "dropdown")
            compare(device.items.length, 1)
            compare(device.shownLabel, "Autoselect device")

            const channels = findChild(findChild(card, "channelsRow"), "dropdown")
            compare(channels.items.map(i => i.label), ["Auto", "Mono", "Stereo", "2.1", "4.0", "5.1", "7.1"])
            chooseFrom(channels, 4)
            compare(AudioService.output.channels, "quad")
            compare(channels.shownLabel, "4.0")
            chooseFrom(channels, 0)

            const rate = findChild(findChild(card, "sampleRateRow"), "dropdown")
            chooseFrom(rate, 4)
            compare(AudioService.output.sampleRate, 96000)
            compare(rate.shownLabel, "96 kHz")
            AudioService.output.setSampleRate(22050)
            compare(rate.shownLabel, "Auto")
            AudioService.output.setSampleRate(0)

            const role = findChild(card, "mediaRoleRow")
            const before = AudioService.output.mediaRole
            mouseClick(findChild(role, "checkBox"))
            compare(AudioService.output.mediaRole, !before)
            compare(role.value, !before)
            mouseClick(findChild(role, "checkBox"))
        }

        // While a track plays the AUDIO tab sees position ticks go by and
        // rebuilds nothing: no item list, shown value or description of a
        // row, and none of the choices and output signals they bind to.
        function test_audioTabIgnoresPositionTicks() {
            playback.playAudio("/music/ticking.flac")
            const card = make(Enums.SettingsTab.audioOutput)
            const view = body(card)
            const watched = []
            const watch = (target, signalName) => {
                const spy = createTemporaryObject(spyComponent, page, { target: target, signalName: signalName })
                verify(spy.valid, signalName)
                watched.push(spy)
            }
            for (const name of ["outputChanged", "driversChanged", "devicesChanged", "channelsChanged",
                                "sampleRateChanged"])
                watch(view.choices, name)
            for (const name of ["driverChanged", "deviceChanged", "channelsChanged", "sampleRateChanged",
                                "mediaRoleChanged", "availableDriversChanged", "availableDevicesChanged"])
                watch(AudioService.output, name)
            for (const row of ["driverRow", "deviceRow", "channelsRow", "sampleRateRow"]) {
                const dropdown = findChild(findChild(view, row), "dropdown")
                watch(dropdown, "itemsChanged")
                watch(dropdown, "valueChanged")
                watch(findChild(view, row), "descriptionChanged")
            }
            const ticks = createTemporaryObject(spyComponent, page,
                                                { target: AudioService, signalName: "positionChanged" })
            for (let i = 1; i <= 30; ++i)
                verify(playback.tickAudio(i * 250))
            // The ticks did reach the service.
            tryVerify(() => ticks.count >= 30)
            compare(AudioService.positionMs, 7500)
            wait(50)
            for (const spy of watched)
                compare(spy.count, 0, spy.signalName + " on a position tick")
            playback.stopAudio()
        }

        function test_aboutLinks_data() {
            return [
                { tag: "website", link: "websiteLink", url: () => AppInfo.websiteUrl },
                { tag: "changelog", link: "changelogLink", url: () => AppInfo.changelogUrl },
                { tag: "support", link: "supportLink", url: () => AppInfo.supportUrl },
                { tag: "discord", link: "discordLink", url: () => AppInfo.discordUrl },
                { tag: "maker", link: "makerLink", url: () => AppInfo.makerUrl },
            ]
        }
        function test_aboutLinks(data) {
            const card = make(Enums.SettingsTab.about)
            const about = body(card)
            const opened = []
            about.openUrl = (url) => opened.push(url)
            const link = findChild(about, data.link)
            // Beside the text, in the rest of its column, is no link.
            if (link.width > link.contentWidth + 4)
                mouseClick(link, link.contentWidth + 2, link.height / 2)
            compare(opened, [])
            mouseClick(link, link.contentWidth / 2, link.height / 2)
            compare(opened, [data.url()])
            verify(data.url().startsWith("https://"))
            // The underline is fainter than the text until the pointer is over it.
            mouseMove(link, link.contentWidth / 2, link.height / 2)
            compare(findChild(link, "underline").color.a, 1)
            mouseMove(about, 1, 1)
            compare(findChild(link, "underline").color.a, 120 / 255)
        }

        function test_aboutOpensOnlyWebAddresses_data() {
            return [
                { tag: "https", url: "https://example.org/a", opens: true },
                { tag: "http", url: "http://example.org/a", opens: true },
                { tag: "file", url: "file:///etc/passwd", opens: false },
                { tag: "script", url: "javascript:alert(1)", opens: false },
                { tag: "empty", url: "", opens: false },
            ]
        }
        function test_aboutOpensOnlyWebAddresses(data) {
            const about = body(make(Enums.SettingsTab.about))
            const opened = []
            about.openUrl = (url) => opened.push(url)
            about._open(data.url)
            compare(opened.length, data.opens ? 1 : 0)
        }

        function test_aboutFacts() {
            const about = body(make(Enums.SettingsTab.about))
            compare(findChild(findChild(about, "versionRow"), "infoValue").text,
                    AppInfo.version !== "" ? AppInfo.version : "—")
            // No update known: no UPDATE row and no DOWNLOAD UPDATE.
            verify(!findChild(about, "updateSection").visible)
            verify(!findChild(about, "downloadButton").visible)
        }

        // Named to run after test_aboutFacts: the app-wide check keeps an
        // offer for the rest of the process.
        function test_aboutUpdateFromTheServer() {
            const about = body(make(Enums.SettingsTab.about))
            verify(!findChild(about, "updateSection").visible)
            const server = createTemporaryObject(updateFixture, page)
            // A version that would be markup if it were read as rich text.
            server.offer("<b>9.9</b>", "https://dl.example/sonavell-9.9.exe")
            tryCompare(server, "checked", true, 5000)
            compare(server.requests, 1)
            verify(findChild(about, "updateSection").visible)
            const value = findChild(findChild(about, "updateRow"), "infoValue")
            compare(value.text, "<b>9.9</b> AVAILABLE")
            compare(value.textFormat, Text.PlainText)
            verify(findChild(about, "downloadButton").visible)
            mouseClick(findChild(about, "downloadButton"))
            compare(server.opened, ["https://dl.example/sonavell-9.9.exe"])
        }
    }
}
