# Builds the pages (esbuild bundles of web/src, plus the static files of web/)
# into ${WEB_DIST_DIR}, then packs that folder into a generated C++ source with
# Brotli-compressed bytes and the script hashes of the content security policy.

find_program(NODE_PROGRAM node REQUIRED)
set(ESBUILD_PROGRAM ${CMAKE_SOURCE_DIR}/node_modules/.bin/esbuild)
if(NOT EXISTS ${ESBUILD_PROGRAM})
  message(FATAL_ERROR "esbuild is missing: run scripts/setup")
endif()

set(WEB_SOURCE_DIR ${CMAKE_SOURCE_DIR}/web)
set(WEB_DIST_DIR ${CMAKE_BINARY_DIR}/web-dist)
set(WEB_GENERATED_CPP ${CMAKE_BINARY_DIR}/generated/web_assets.cpp)

file(GLOB_RECURSE WEB_TS_SOURCES CONFIGURE_DEPENDS ${WEB_SOURCE_DIR}/src/*.ts)
file(GLOB WEB_STATIC_FILES CONFIGURE_DEPENDS
  ${WEB_SOURCE_DIR}/*.html ${WEB_SOURCE_DIR}/*.css)
file(GLOB_RECURSE WEB_STATIC_NESTED CONFIGURE_DEPENDS ${WEB_SOURCE_DIR}/html/*)
# One bundle per entry file (web/src/*-entry.ts; the chart page's PNG
# rasteriser worker is one); the rest are modules.
file(GLOB WEB_ENTRY_POINTS CONFIGURE_DEPENDS ${WEB_SOURCE_DIR}/src/*-entry.ts)

# The chart engine's fonts (Debian packages that scripts/setup installs) and
# the WASM build of resvg it exports PNG files with.
# Carlito, Caladea and Liberation Sans/Serif/Mono (the metric twins of
# Calibri, Cambria, Arial, Times New Roman, Courier New) in four styles;
# NanumGothic for Hangul, Droid Sans Fallback for the rest of CJK, and Noto
# Sans for Arabic, Hebrew, Devanagari and Thai. Emoji come from Symbola, cut
# down to its symbol and emoji blocks below.
set(WEB_FONT_FILES)
foreach(stem Carlito Caladea)
  foreach(style Regular Bold Italic BoldItalic)
    list(APPEND WEB_FONT_FILES /usr/share/fonts/truetype/crosextra/${stem}-${style}.ttf)
  endforeach()
endforeach()
foreach(stem LiberationSans LiberationSerif LiberationMono)
  foreach(style Regular Bold Italic BoldItalic)
    list(APPEND WEB_FONT_FILES /usr/share/fonts/truetype/liberation2/${stem}-${style}.ttf)
  endforeach()
endforeach()
list(APPEND WEB_FONT_FILES
  /usr/share/fonts/truetype/nanum/NanumGothic.ttf
  /usr/share/fonts/truetype/nanum/NanumGothicBold.ttf
  /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf)
foreach(script Arabic Hebrew Devanagari Thai)
  foreach(style Regular Bold)
    list(APPEND WEB_FONT_FILES /usr/share/fonts/truetype/noto/NotoSans${script}-${style}.ttf)
  endforeach()
endforeach()
set(WEB_EMOJI_SOURCE /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf)
foreach(font ${WEB_FONT_FILES} ${WEB_EMOJI_SOURCE})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "font ${font} is missing: run scripts/setup")
  endif()
endforeach()
set(WEB_RESVG_WASM ${CMAKE_SOURCE_DIR}/node_modules/@resvg/resvg-wasm/index_bg.wasm)
set(TSC_PROGRAM ${CMAKE_SOURCE_DIR}/node_modules/typescript/bin/tsc)

set(WEB_EMOJI_FACE ${CMAKE_BINARY_DIR}/fonts/Symbola-Emoji.ttf)
add_custom_command(
  OUTPUT ${WEB_EMOJI_FACE}
  COMMAND ${NODE_PROGRAM} ${WEB_SOURCE_DIR}/tools/emoji-face.mjs ${WEB_EMOJI_FACE}
  DEPENDS ${WEB_EMOJI_SOURCE} ${WEB_SOURCE_DIR}/tools/emoji-face.mjs
  COMMENT "Cutting the emoji face down to its emoji"
  VERBATIM)

set(WEB_STAMP ${CMAKE_BINARY_DIR}/web-dist.stamp)
add_custom_command(
  OUTPUT ${WEB_STAMP}
  # Type errors fail the build; esbuild alone would only strip the types.
  COMMAND ${NODE_PROGRAM} ${TSC_PROGRAM} --noEmit -p ${WEB_SOURCE_DIR}/tsconfig.json
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${WEB_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WEB_DIST_DIR}
  COMMAND ${ESBUILD_PROGRAM} ${WEB_ENTRY_POINTS} --bundle --format=iife --target=es2020
          --log-level=warning --outdir=${WEB_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_STATIC_FILES} ${WEB_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${WEB_SOURCE_DIR}/html ${WEB_DIST_DIR}/html
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WEB_DIST_DIR}/fonts
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_FONT_FILES} ${WEB_EMOJI_FACE} ${WEB_DIST_DIR}/fonts
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_RESVG_WASM} ${WEB_DIST_DIR}/resvg.wasm
  COMMAND ${CMAKE_COMMAND} -E touch ${WEB_STAMP}
  DEPENDS ${WEB_TS_SOURCES} ${WEB_STATIC_FILES} ${WEB_STATIC_NESTED} ${WEB_FONT_FILES} ${WEB_EMOJI_FACE} ${WEB_RESVG_WASM}
          ${WEB_SOURCE_DIR}/tsconfig.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Bundling the pages"
  VERBATIM)

add_custom_command(
  OUTPUT ${WEB_GENERATED_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${NODE_PROGRAM} ${WEB_SOURCE_DIR}/tools/pack-assets.mjs ${WEB_DIST_DIR} ${WEB_GENERATED_CPP}
  DEPENDS ${WEB_STAMP} ${WEB_SOURCE_DIR}/tools/pack-assets.mjs
  COMMENT "Packing the pages into the Hub library"
  VERBATIM)

target_sources(quillframe_hub_internal PRIVATE ${WEB_GENERATED_CPP})
