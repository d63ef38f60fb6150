
{{template "nope"}}