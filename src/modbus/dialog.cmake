target_sources(modbus_dialog PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/commerr.h
    ${CMAKE_CURRENT_LIST_DIR}/commerr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commerr.ui
    ${CMAKE_CURRENT_LIST_DIR}/commerr_glyphs.h
    ${CMAKE_CURRENT_LIST_DIR}/commerr_glyphs.cpp
)
