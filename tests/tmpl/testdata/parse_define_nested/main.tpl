{{if .Yes}}
{{define "x"}}{{end}}{{end}}