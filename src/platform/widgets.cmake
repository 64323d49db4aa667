target_sources(platform_widgets PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/system_beep.h
)
