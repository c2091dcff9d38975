# The calendar importer: reads an opened .ics file with the iCalendar reader and
# creates the chosen event as a work item through the service client.
if(TARGET iCalendarParser)
  add_library(quorvel_icsimport STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ICSparser.h
    ${CMAKE_CURRENT_LIST_DIR}/ICSparser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventDates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TZConvert.h
    ${CMAKE_CURRENT_LIST_DIR}/TZConvert.cpp
  )
  quorvel_warnings(quorvel_icsimport)
  target_include_directories(quorvel_icsimport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(quorvel_icsimport PUBLIC iCalendarParser quorvel_service quorvel_platform)
endif()
