x
{{if .Yes}}
y