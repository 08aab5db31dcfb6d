# Set-up, build and test on Debian 12. Run as root on a fresh machine, or as
# a user with sudo; packages already present are not installed again.

BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 180
SOAK_SECONDS ?= 3600
JOBS       ?= $(shell nproc)

# Everything that building and testing needs, by Debian package name, one
# line per area of the system.
PACKAGES_BUILD     := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
PACKAGES_CORE      := qt6-base-dev libgl-dev libgnutls28-dev
PACKAGES_CHANNEL   := openssl libssl-dev iproute2 nftables
PACKAGES_DISCOVERY := libavahi-client-dev avahi-daemon dbus iproute2 uidmap
PACKAGES_ADAPTER   := perl libsystemd-dev libcurl4-openssl-dev dbus mpv mpv-mpris sox libsox-fmt-base
PACKAGES_BACKENDS  := libpulse-dev pulseaudio pulseaudio-utils pipewire wireplumber pipewire-pulse libxcb1-dev xvfb xkb-data x11-xkb-utils
PACKAGES_IMAGES    := qt6-image-formats-plugins qt6-svg-dev librsvg2-bin
PACKAGES_APP       := qtkeychain-qt6-dev libsecret-1-0 gnome-keyring libsecret-tools dbus qt6-wayland
PACKAGES_TOOLS     := playerctl qt6-l10n-tools bash-completion
PACKAGES_UI        := libxcb1-dev libxcb-keysyms1-dev xvfb xdotool trayer fonts-wqy-microhei
PACKAGES := $(PACKAGES_BUILD) $(PACKAGES_CORE) $(PACKAGES_CHANNEL) $(PACKAGES_DISCOVERY) \
	$(PACKAGES_ADAPTER) $(PACKAGES_BACKENDS) $(PACKAGES_IMAGES) $(PACKAGES_APP) $(PACKAGES_TOOLS) \
	$(PACKAGES_UI)

FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_TARGETS  := decode_fuzzer line_framer_fuzzer adapter_output_fuzzer sessions_parser_fuzzer \
	pairing_key_fuzzer bridge_decoders_fuzzer tls_server_fuzzer

# For "make deb" only: what builds the packages and checks them. The
# maintainer is the packages' own setting and has no default:
#     make deb MAINTAINER="Your Name <you@example.org>"
DEB_PACKAGES := dpkg-dev fakeroot lintian
MAINTAINER   ?=
DEB_BUILD    ?= build-deb
# Debian's hardening for the package's programs, as dpkg-buildflags gives it
# (fortified functions, stack protector, read-only relocations bound at once);
# asked in the recipe's shell, once dpkg-dev is installed.
DEB_FLAGS = $$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1))
DEB_FLAGS_C   = $(call DEB_FLAGS,CPPFLAGS) $(call DEB_FLAGS,CFLAGS)
DEB_FLAGS_CXX = $(call DEB_FLAGS,CPPFLAGS) $(call DEB_FLAGS,CXXFLAGS)
DEB_FLAGS_LD  = $(call DEB_FLAGS,LDFLAGS)

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: all deps build test test-quick run bench bench-tools fuzz fuzz-build soak translations deb clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -q && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The last line counts what ran, passed, failed and was skipped, and why; as
# a user, the tests that need root run in an unprivileged user and network
# namespace, or else under sudo (asked once).
test: build
	tests/suite/run-suite.sh $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 -LE soak

test-quick: build
	tests/suite/run-suite.sh $(BUILD) --output-on-failure -j $(JOBS) -LE 'slow|soak'

# The long runs, one at a time: the load with a full minute of commands, then
# the soak for SOAK_SECONDS.
soak: build
	QUENLARK_LOAD_SECONDS=60 ctest --test-dir $(BUILD) --output-on-failure -V -L '^load$$' --timeout 900
	SOAK_SECONDS=$(SOAK_SECONDS) ctest --test-dir $(BUILD) --output-on-failure -V -L '^soak$$' \
		--timeout $$(($(SOAK_SECONDS) + 900))

# The desktop application where there is a display and it is built; else the
# headless receiver in the foreground, until Ctrl-C.
QUENLARK_APP ?= $(BUILD)/bin/quenlark

run: build
	@if { [ -n "$${DISPLAY:-}" ] || [ -n "$${WAYLAND_DISPLAY:-}" ]; } && [ -x "$(QUENLARK_APP)" ]; then \
		exec "$(QUENLARK_APP)"; \
	fi; \
	exec tools/quenlark-receiver/run-in-foreground.sh $(BUILD)/bin

bench: build
	$(BUILD)/bench/quenlark_bench

# quenlarkctl against a local playerctl, and the idle receiver's CPU use (root, about 90 s).
bench-tools: build
	bench/quenlarkctl-vs-playerctl.sh $(BUILD)

# The translation template: every text the application passes through tr()
# or translate(), gathered by Qt Linguist's lupdate; texts no longer in the
# code are dropped, and no line numbers, so that the file changes only when
# a text does.
LUPDATE ?= /usr/lib/qt6/bin/lupdate

translations: deps
	$(LUPDATE) -silent -no-obsolete -locations none -extensions cpp,h -I . -I core Quenlark core tools/common tools/quenlark-receiver tools/quenlarkctl -ts resources/translations/quenlark.ts

fuzz-build:
	@$(MAKE) --no-print-directory deps EXTRA_PACKAGES="$(FUZZ_PACKAGES)"
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUENLARK_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Runs each fuzz target for FUZZ_TIME seconds on a corpus kept in fuzz-corpus/.
fuzz: fuzz-build
	@for target in $(FUZZ_TARGETS); do \
		mkdir -p fuzz-corpus/$$target; \
		$(FUZZ_BUILD)/fuzz/$$target -max_total_time=$(FUZZ_TIME) -max_len=1100000 \
			fuzz-corpus/$$target fuzz/seeds/$$target || exit 1; \
	done

# The Debian packages (quenlark, quenlark-receiver, quenlarkctl) from an
# optimised build with prefix /usr, into $(DEB_BUILD)/, checked by lintian.
deb:
	@if [ -z "$(MAINTAINER)" ]; then \
		echo 'make deb needs the packages'"'"' maintainer: make deb MAINTAINER="Your Name <you@example.org>".' >&2; \
		exit 2; \
	fi
	@$(MAKE) --no-print-directory deps EXTRA_PACKAGES="$(DEB_PACKAGES)"
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
		-DQUENLARK_MAINTAINER="$(MAINTAINER)" \
		-DQUENLARK_TESTS=OFF -DQUENLARK_BENCH=OFF \
		-DCMAKE_C_FLAGS="$(DEB_FLAGS_C)" -DCMAKE_CXX_FLAGS="$(DEB_FLAGS_CXX)" \
		-DCMAKE_EXE_LINKER_FLAGS="$(DEB_FLAGS_LD)" -DCMAKE_SHARED_LINKER_FLAGS="$(DEB_FLAGS_LD)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	lintian $(DEB_BUILD)/*.deb

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
