target_sources(platform_widgets PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/system_beep.h
    ${CMAKE_CURRENT_LIST_DIR}/status_light.h ${CMAKE_CURRENT_LIST_DIR}/status_light.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_light_controller.h
    ${CMAKE_CURRENT_LIST_DIR}/status_light_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_label.h ${CMAKE_CURRENT_LIST_DIR}/link_label.cpp
)
