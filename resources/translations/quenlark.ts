<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>BuildInfo</name>
    <message>
        <source>unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReceiverStatusLine</name>
    <message>
        <source>Visible to controllers as “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media control works on this computer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::AppChooser</name>
    <message>
        <source>Choose an Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::AppModel</name>
    <message>
        <source>Launch at login failed: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::AppModes</name>
    <message>
        <source>Controller</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Both</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Control media on another computer from this one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let other computers control media on this one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do both: control other computers and be controlled.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::AppUpdates</name>
    <message>
        <source>The update feed could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it has no list of items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an item has no valid version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an item has no valid address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update feed is too large.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update server did not answer in time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update server answered with status %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not reach the update server: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ControllerKeySection</name>
    <message>
        <source>That is not a valid key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controller: key for the selected receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pick a receiver in the tray popover first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forget key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your keyring may ask to be unlocked first. Unlock it so the key can be saved.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ControllerModel</name>
    <message>
        <source>Could not save key to the keyring: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::GeneralTab</name>
    <message>
        <source>never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect to the last receiver automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download and install updates automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume step for shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Short skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Long skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media adapter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>v %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free software, GPL 3 or later. &lt;a href=&quot;%1&quot;&gt;Made with Qt&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source on GitHub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the setting: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last checked: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlark %1 is available: &lt;a href=&quot;%2&quot;&gt;download it&lt;/a&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlark is up to date.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::Hotkeys</name>
    <message>
        <source>Play / Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forward %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume down</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::IgnoredAppsSection</name>
    <message>
        <source>Ignored apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controllers cannot use these apps on this computer, for example a Spotify that only remote-controls another device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add app…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fallback player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>While an ignored app is what is playing, controllers can only toggle play and pause on this app. It cannot report what is playing, and play and pause are the same toggle. Needs an X11 session: Quenlark presses the app&apos;s play key through the X server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the setting: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose app…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This session has no X11 display, so the fallback player cannot be reached. Log in to an X11 session.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ModesTab</name>
    <message>
        <source>This computer acts as</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>chosen at start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiver port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The TCP port controllers connect to; kept from start to start, changed only when another program holds it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No keyring answered, so pairing keys are kept in %1, readable only by you.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::NowPlayingView</name>
    <message>
        <source>Nothing playing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignored on this receiver: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Play/pause goes to the fallback player.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown title</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::PairingForm</name>
    <message>
        <source>That is not a valid key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pair</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your keyring may ask to be unlocked so that the key can be stored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the pairing key shown on %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::PlexTokenField</name>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To show what Plex is playing, paste the token of the Plex Media Server on this computer. In Plex Web open an item, choose Get Info, View XML, and copy the X-Plex-Token value from the address. It is stored in your keyring and only sent to this computer&apos;s own server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plex token</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Token saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the token to the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::PopoverView</name>
    <message>
        <source>Make this computer a receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Control another computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What should this computer do?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A receiver lets paired computers control what plays on it; a controller drives another computer&apos;s music from here. Settings &gt; Modes can change this later, or do both.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pairing key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy the pairing key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pairing key…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::Progress</name>
    <message>
        <source>Playback position</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag to seek; with the keyboard, the arrow keys move 5 seconds</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::QuenlarkApp</name>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>quenlark: no system tray on this desktop; the popover opens as an ordinary window instead.
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ReceiverModel</name>
    <message>
        <source>The media adapter is missing from the app&apos;s resources folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not start listening: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the key to the keyring. It will change on next launch.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not make a pairing key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media control self-test failed. The adapter cannot run or cannot reach the desktop session&apos;s D-Bus.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ReceiverPicker</name>
    <message>
        <source>Receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No receivers found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searching for receivers…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ReceiverSection</name>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiver pairing key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter this key once on the controller.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New key…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create a new pairing key?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controllers paired with the old key will have to pair again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create new key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controllers cannot connect? Let multicast DNS (UDP port 5353) and TCP port %1 through this computer&apos;s firewall.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::SecretStoreJobs</name>
    <message>
        <source>The secret store did not say why.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::SettingsWindow</name>
    <message>
        <source>Quenlark Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::ShortcutsTab</name>
    <message>
        <source>Global shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another program already uses the keys of %1. Record other keys here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the shortcut: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This session does not let applications take system-wide shortcuts (Wayland). Bind these commands to keys in your desktop&apos;s keyboard shortcut settings instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlark runs through Xwayland here: these keys work only while an X11 window has the focus. For keys that work everywhere, bind these commands in your desktop&apos;s keyboard shortcut settings.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::StatusView</name>
    <message>
        <source>Try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Looking for %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Looking for receivers…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t visible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No receivers found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check that it is on and awake, on the same network, and that Quenlark is running there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t answering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It is on the network but not responding. Trying again automatically.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The pairing key doesn&apos;t match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key on %1 may have changed. Enter the current key from its Settings &gt; Modes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter key again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection to %1 was lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reconnecting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pick a receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a computer from the list above.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local network access is off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow Quenlark through this computer&apos;s firewall (multicast DNS on UDP port 5353 and the receiver&apos;s TCP port), then try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::SystemLoginItem</name>
    <message>
        <source>Could not find the resources folder, which holds the autostart template.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read the autostart template %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The autostart template %1 has no Exec line.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create the folder %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not remove %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlark is not installed: it runs from its build folder (%1), which may be gone at the next login. Install it to launch it at login.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::TransportView</name>
    <message>
        <source>Previous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back %1 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forward %1 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skipping is not available for live streams or media of unknown length</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::UserDefaults</name>
    <message>
        <source>Could not create the folder %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings file %1 is locked by another program.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write the settings file %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quenlark::VolumeView</name>
    <message>
        <source>Volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
