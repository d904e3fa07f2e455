char *s = "a\nb\"c\\d\t"; /* "no" */ // "no"
puts("It's" "" "x"); { y }