#!/usr/bin/env bash
# The one place that installs what the build, the tests and the benchmarks need.
# Idempotent: it installs only packages that are missing, so a warm machine
# spends no time in apt.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config mold
  # engine libraries
  liblz4-dev libglm-dev libxxhash-dev zlib1g-dev libpugixml-dev libjsoncpp-dev libtiff-dev libleveldb-dev
  libdcmtk-dev libopenjp2-7-dev
  libpng-dev libstb-dev libjpeg62-turbo-dev libnifti2-dev
  # surface files: binary glTF, Wavefront OBJ and (through the Open Asset
  # Import Library) FBX
  libtinygltf-dev nlohmann-json3-dev libtinyobjloader-dev libassimp-dev
  # STEP models (OpenCASCADE's reader and mesher)
  libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-modeling-data-dev libocct-foundation-dev
  libhdf5-dev libblosc-dev
  # the point-set registration's singular value decomposition (header only)
  libeigen3-dev
  libglew-dev libglfw3-dev
  libfreetype-dev libutfcpp-dev fonts-dejavu-core
  libsodium-dev
  # the one-time import of the older notebook's cards
  libsqlite3-dev
  # the IPC command server and client (pair protocol over a Unix socket)
  libnng-dev
  # HTTP and HTTPS requests of the network services
  libcurl4-openssl-dev
  # the remembered login's secrets in the desktop's Secret Service
  libsecret-1-dev
  # the profiler overlay window (Dear ImGui with its GLFW and OpenGL 3 back ends)
  libimgui-dev
  # image registration: ITK reads and writes the images, the elastix program
  # registers them
  libinsighttoolkit5-dev elastix
  # the embedded interpreter of the Python analyses (NumPy's C interface
  # comes with python3-numpy below)
  libpython3.11-dev
  # audio files: opened, filtered, encoded and resampled through FFmpeg
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswresample-dev libswscale-dev
  # sound out and the microphone in through OpenAL (OpenAL Soft)
  libopenal-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the peer of the mesh simplification benchmark
  libmeshoptimizer-dev
  # the binary delta bench compares against zstd with the old buffer as its prefix
  libzstd-dev
  # every core kept busy while the GL tests run (bench/testrun/gl-under-load.sh)
  stress-ng
  python3 python3-lz4 python3-xxhash python3-numpy python3-scipy python3-tifffile python3-plyvel python3-pandas
  python3-zarr python3-numcodecs python3-h5py python3-blosc
  python3-pydicom python3-gdcm python3-pil python3-png python3-nibabel python3-freetype
  python3-cryptography
  # an MP3 reader of its own for the voice recorder's files
  python3-mutagen
  # the surface import's peer reader and its real files
  python3-pyassimp assimp-testmodels
  # the avatar fixtures are checked as glTF by the assimp command (assimp info)
  assimp-utils
  # the STEP reader's fixtures and peer (DRAWEXE, whose plugins load
  # through the unversioned libraries of libocct-draw-dev) and its real files
  occt-draw libocct-draw-dev occt-misc
  python3-skimage python3-scipy
  # skeletons: NEURON reads the SWC files the engine writes and ships the
  # traced demo cell; networkx draws the random graphs the writer is checked
  # on (pandas, listed above, is the SWC parser's peer in the benchmarks)
  neuron python3-neuron python3-networkx
  # molecular structures: the residue dictionary's source (pymol-data's
  # chemical-component bonds) and its test structures; gemmi and Biopython
  # read the same PDB and CIF files, Biopython's documentation ships its
  # test structures
  pymol-data python3-gemmi python3-biopython python-biopython-doc
  # the skeleton's assisted-tracing helper graph (the Boost Graph Library),
  # the components benchmark's peer, and the string algorithms that split
  # the requests of the link to a running instance
  libboost-dev
  # voice commands: the command grammars need look-behind (Boost.Regex, Perl
  # syntax); espeak-ng speaks the phrases of the spoken-command test
  libboost-regex-dev espeak-ng
  # the volume pass's side-by-side peer: VTK's GPU ray-cast volume mapper
  python3-vtk9
  # the inside of a closed surface, the mask fill's peer (open3d's ray casting
  # scene)
  python3-open3d
  # the decimal-comma locale of the number-format tests (compiled with localedef)
  locales
  # unzip and bsdtar read back the archives the engine writes, as other tools do
  libarchive-tools
  zip unzip time libxml2-utils libtiff-tools dcmtk libopenjp2-tools libgdcm-tools
  imagemagick libjpeg-turbo-progs lz4
  # the login tests' Secret Service (GNOME Keyring on a private session bus
  # of dbus-run-session) and an independent reader of what it stores
  gnome-keyring dbus-daemon python3-secretstorage
  # OpenGL tests: a virtual X server and Mesa's software rasteriser
  xvfb xauth mesa-utils libgl1-mesa-dri
  # input tests: keys and pointer sent to the real window, and a window
  # manager's close message sent to it (voxmira view's tests)
  xdotool libx11-dev python3-xlib
  # the monitor sizes and window properties the start-up tests compare with
  # (xrandr, xprop)
  x11-xserver-utils x11-utils
  # the menu tests read labels as a person reads them
  tesseract-ocr tesseract-ocr-eng
  # the web client's loopback HTTPS servers get a certificate made at test
  # time
  openssl
  # the web client's benchmark fetches the same addresses with curl
  curl
  coreutils
  # the network tests' private networks of namespaces (tests/network/scripts/
  # netlab.py): links and namespaces, packet loss, delay and reordering on a
  # link, and a record of the bridge; the benchmark's peer
  iproute2 nftables vde2 tcpdump
  iperf3
  # the audio files' fixtures and the programs that read back what the
  # engine writes: the ffmpeg and ffprobe programs, the LAME and mpg123
  # programs, sox with its MP3 support, and soundfile
  ffmpeg lame mpg123 sox libsox-fmt-mp3 python3-soundfile
  # the audio device tests' sound cards and microphone: a private PulseAudio
  # daemon with null sinks and a pipe source, read back by pactl and parec
  pulseaudio pulseaudio-utils
  # the cloud clients' stand-in services check every signature with
  # botocore's signer and answer through its service models; awscli is the
  # storage's second client and the transfer benchmark's peer
  python3-botocore awscli
  # the managed host's boundary: SWIG writes the C# entry points; ctypes
  # callers run under pytest (python3-dev for the interpreter's headers)
  swig python3-dev python3-pytest
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi

# The decimal-comma locale the number-format tests set as the process's
# global locale; compiled once, only when the system has none.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "install-deps: compiling the de_DE.UTF-8 locale"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
