// Dates as the file formats' extension areas store them: days since
// 30 December 1899 as a double, the fraction being the time of day.
#pragma once

// The day count of a calendar date at midnight.
double DateToDays(int year, unsigned month, unsigned day);
// Today's local date at midnight.
double TodayInDays();
